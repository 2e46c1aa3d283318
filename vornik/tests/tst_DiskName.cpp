/*
 * Checks how the raw bytes of a file name become text to show: valid UTF-8 mostly stands for
 * itself, while invalid bytes, control characters and backslashes are escaped. Each row gives the
 * bytes, the text and whether a QString path can reach that name; text() checks these and holds
 * the result against PathGate and QFile::encodeName(). textsDiffer() then makes sure that
 * different names never share a text within its list. initTestCase() runs first and skips
 * everything without a UTF-8 locale.
 */
#include <vornik/DiskName.h>
#include <vornik/PathGate.h>

#include <QTextCodec>
#include <QtTest>

using bvo::DiskName;

class tst_DiskName : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // 106 is the registered number (MIBenum) of UTF-8. A skip in initTestCase() skips all the
        // tests of the class.
        if (QTextCodec::codecForLocale()->mibEnum() != 106)
            QSKIP("file names are read as UTF-8 under a UTF-8 locale only (LC_ALL=C.UTF-8)");
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isText"); // a QString path reaches the bytes
        // Text that a path may hold stands for itself.
        QTest::newRow("ASCII") << QByteArray("data/a.bin") << QStringLiteral("data/a.bin") << true;
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9/\xe6\x97\xa5.txt") << QStringLiteral("café/日.txt") << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x8e\xae") << QStringLiteral("🎮") << true;
        // Decoders put U+FFFD where bytes are invalid, so finding it in decoded text does not
        // prove that the name was: here the name really holds it.
        QTest::newRow("the replacement character itself")
            << QByteArray("a\xef\xbf\xbd") << QStringLiteral("a\uFFFD") << true;
        QTest::newRow("a noncharacter") << QByteArray("a\xef\xbf\xbe") << QStringLiteral("a\uFFFE") << true;
        // Bytes that are not UTF-8, each on its own.
        QTest::newRow("Latin-1") << QByteArray("partie\xe9.sav") << QStringLiteral("partie\\xe9.sav") << false;
        QTest::newRow("in a folder's name") << QByteArray("d\xff/e.txt") << QStringLiteral("d\\xff/e.txt") << false;
        QTest::newRow("a lone continuation byte") << QByteArray("a\x80z") << QStringLiteral("a\\x80z") << false;
        QTest::newRow("a sequence cut at the end") << QByteArray("a\xe6\x97") << QStringLiteral("a\\xe6\\x97") << false;
        // 0xc3 announces a two-byte sequence, but "z" cannot continue it: only the first byte is
        // escaped and "z" stays.
        QTest::newRow("a sequence cut by ASCII") << QByteArray("\xc3z") << QStringLiteral("\\xc3z") << false;
        // Decoded carelessly, 0xc0 0xaf gives 0x2f, a "/" that would split the name in two.
        QTest::newRow("overlong \"/\"") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf") << false;
        QTest::newRow("overlong in three bytes") << QByteArray("\xe0\x80\xaf") << QStringLiteral("\\xe0\\x80\\xaf")
                                                 << false;
        // These bytes would stand for U+D800, a surrogate, which UTF-8 may not encode.
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80") << false;
        // These would be U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                         << QStringLiteral("\\xf4\\x90\\x80\\x80") << false;
        // Escaping goes byte by byte: the valid pair still reads as "é" and the lone 0xe9 alone is
        // escaped.
        QTest::newRow("valid beside invalid") << QByteArray("\xc3\xa9\xe9") << QStringLiteral("é\\xe9") << false;
        // Text no path holds is escaped too, so that an escape reads back.
        QTest::newRow("a backslash") << QByteArray("a\\b") << QStringLiteral("a\\\\b") << true;
        QTest::newRow("what an escape looks like") << QByteArray("partie\\xe9.sav")
                                                   << QStringLiteral("partie\\\\xe9.sav") << true;
        // A tab is valid UTF-8, so a path can reach the name although its text is escaped: the two
        // columns are independent.
        QTest::newRow("a tab") << QByteArray("a\tb") << QStringLiteral("a\\x09b") << true;
        QTest::newRow("a line feed") << QByteArray("a\nb") << QStringLiteral("a\\x0ab") << true;
        QTest::newRow("DEL") << QByteArray("a\x7f") << QStringLiteral("a\\x7f") << true;
        QTest::newRow("nothing") << QByteArray() << QString() << true;
        // Decoded as text, a leading byte order mark is dropped: the name
        // keeps it, as the character it is.
        QTest::newRow("a byte order mark first") << QByteArray("\xef\xbb\xbfreadme.txt")
                                                 << QString(QChar(0xFEFF)) + QStringLiteral("readme.txt") << false;
        QTest::newRow("a folder that begins with one") << QByteArray("\xef\xbb\xbfsaves/x.sav")
                                                       << QString(QChar(0xFEFF)) + QStringLiteral("saves/x.sav")
                                                       << false;
        QTest::newRow("the mark alone") << QByteArray("\xef\xbb\xbf") << QString(QChar(0xFEFF)) << false;
        QTest::newRow("the mark, then a byte that is no UTF-8")
            << QByteArray("\xef\xbb\xbf\xe9") << QString(QChar(0xFEFF)) + QStringLiteral("\\xe9") << false;
        // Decoding drops the mark at the very start only, so here a QString path does reach the
        // name.
        QTest::newRow("the mark inside") << QByteArray("saves/\xef\xbb\xbfx")
                                         << QStringLiteral("saves/") + QChar(0xFEFF) + QStringLiteral("x") << true;
    }

    void text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, isText);
        QCOMPARE(DiskName::text(bytes), text);
        QCOMPARE(DiskName::isText(bytes), isText);
        // An escaped text is not the name on disk, so PathGate must turn it down as a path. A text
        // without a backslash must encode back to the very bytes, even in the rows with a leading
        // mark, where isText is false.
        if (text.contains(QLatin1Char('\\')))
            QVERIFY2(bvo::PathGate::check(text) != bvo::PathGate::Accepted, "no path of a tree takes an escaped text");
        else
            QCOMPARE(QFile::encodeName(text), bytes); // the text reaches the name
    }

    // Names that look alike once escaped, or not, keep texts of their own.
    void textsDiffer()
    {
        // The second name spells out what the first one's escape looks like, and the third doubles
        // that backslash; if backslashes were not escaped too, such names would share a text.
        const QByteArrayList names{"partie\xe9.sav", "partie\\xe9.sav", "partie\\\\xe9.sav", "partie\xc3\xa9.sav",
                                   "a\tb",            "a\\x09b",         "a\\b",                 "a\\\\b",
                                   "a\xef\xbf\xbd",  "a\xff",
                                   "readme.txt",     "\xef\xbb\xbfreadme.txt", "\xef\xbb\xbf", ""};
        // The set merges equal texts, so its size matches the list's only when no two names
        // collide.
        QSet<QString> texts;
        for (const QByteArray& name : names)
            texts.insert(DiskName::text(name));
        QCOMPARE(texts.size(), names.size());
    }
};

QTEST_GUILESS_MAIN(tst_DiskName)
#include "tst_DiskName.moc"
