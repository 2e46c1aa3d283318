/*
 * Holds InMemorySettings, which parses INI bytes in memory, against QSettings reading the same
 * bytes from a temporary file. The helpers build contents, spell binary streams as INI escapes and
 * walk the groups of QSettings to compare keys, types and values. A damaged typed value is not
 * compared directly: the tests check its warning, then that the text from contentForQSettings
 * reads alike in both. Other tests compare with values written out here, parse from several
 * threads, and fill the lists of one file up to their bound.
 */
#include <vornik/InMemorySettings.h>

#include "LogCapture.h"

#include <QBitArray>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QLine>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using bvo::InMemorySettings;

namespace {

// What QSettings writes for a set of values of every kind it knows.
QByteArray writtenByQSettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("written.ini");
    {
        // The scope ends before the file is read back, because QSettings writes its pending
        // changes when it is destroyed.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("project_id", "  quenzo  ");
        settings.setValue("needUpdate", true);
        settings.setValue("extra_settings/uc_url", QUrl("https://center.example/a b?x=1"));
        settings.setValue("extra_settings/when", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
        settings.setValue("extra_settings/text", QString::fromUtf8("caf\u00e9 \"q\" , ;x = y\\z\n\tend "));
        // A plain text that looks like a typed value: QSettings writes it with a doubled @, and
        // reading must take one of them off again.
        settings.setValue("extra_settings/at", "@Invalid()");
        settings.setValue("extra_settings/list", QStringList{" a", "b, c", "@d"});
        settings.setValue("extra_settings/empty list", QStringList{});
        settings.setValue("extra_settings/bytes", QByteArray("\0\x01\xff z", 5));
        settings.setValue("extra_settings/rect", QRect(1, -2, 3, 4));
        settings.setValue("extra_settings/size", QSize(5, 6));
        settings.setValue("extra_settings/point", QPoint(7, 8));
        settings.setValue("extra_settings/number", 42.5);
        settings.setValue("extra_settings/mixed", QVariantList{1, "two", QUrl("http://three")});
        settings.setValue(QString::fromUtf8("components/d\u00e9cor %/=x"), "installed");
        settings.setValue(QString::fromUtf8("components/\u4e16\u754c"), "empty");
        // [General] in a file means the top level, so QSettings has to write a group of that name
        // as [%General]. Reading must keep the two apart.
        settings.setValue("General/key", "in a group named General");
    }
    QFile file(path);
    // An unreadable file gives empty bytes; readsAsQSettings refuses those for this row, so a
    // failed write can not pass as an empty document.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every group below `group` of what QSettings read, depth first; one of
// no name (a key of "a//b") can not be entered.
void forEachGroup(QSettings& settings, const std::function<void(const QString&)>& visit, const QString& group = {})
{
    // The visitor runs while the group is entered, so it asks QSettings for names relative to it
    // and gets the full path as its argument.
    visit(group);
    for (const QString& child : settings.childGroups()) {
        if (child.isEmpty())
            continue;
        // Each beginGroup is undone before the next sibling, or that sibling would be looked up
        // inside this one.
        settings.beginGroup(child);
        forEachGroup(settings, visit, group.isEmpty() ? child : group + '/' + child);
        settings.endGroup();
    }
}

// Every key QSettings reads from a file holding `content`, with its value,
// and only those, read the same from `parsed`.
void compareWithQSettings(const QByteArray& content, const InMemorySettings& parsed)
{
    // A folder of its own: no other parse ever had that file's name.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // The bytes have to be on disk before QSettings opens the path.
    file.close();
    QSettings expected(path, QSettings::IniFormat);

    // Counts the values that matched, so that keys the walk does not reach show up as a difference
    // at the end.
    int compared = 0;
    // A failed check inside the visitor returns from the visitor alone; the walk goes on, and the
    // test stays marked as failed.
    forEachGroup(expected, [&](const QString& group) {
        QCOMPARE(parsed.childKeys(group), expected.childKeys());
        for (const QString& key : expected.childKeys()) {
            const QString full = group.isEmpty() ? key : group + '/' + key;
            // QSettings takes the key relative to the group entered, while the parsed settings
            // take the whole path.
            const QVariant value = expected.value(key);
            QCOMPARE(parsed.value(full).userType(), value.userType());
            QCOMPARE(parsed.value(full).isNull(), value.isNull());
            QVERIFY2(parsed.value(full) == value || (!value.isValid() && !parsed.value(full, 1).isValid()),
                     qPrintable(full));
            ++compared;
        }
    });
    // Keys below a group of no name ("a//b") are listed, never found.
    QCOMPARE(compared, expected.allKeys().filter(QRegularExpression("^(?!.*//)")).size());
    // A line the format does not allow, such as a key without =, leaves the other keys readable in
    // both; QSettings then has a format error and tookEveryLine is false.
    QCOMPARE(parsed.tookEveryLine(), expected.status() == QSettings::NoError);
}

// A typed value of the stream `bytes` as a settings file spells it, each
// byte escaped ("@Variant(\x00\x00...)").
QByteArray typedText(const char* form, const QByteArray& bytes)
{
    QByteArray text(form);
    // Two digits for each byte: 5 becomes \x05 and 255 becomes \xff. Without the cast to uchar, a
    // byte above 0x7f could count as negative and print as a longer number.
    for (const char c : bytes)
        text += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    return text + ')';
}

QByteArray streamed(const QVariant& value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The version decides the layout. Qt_5_6 puts a null flag behind a value's type and writes a
    // date in 8 bytes; Qt_4_0 has no such flag and writes 4.
    stream.setVersion(version);
    stream << value;
    return bytes;
}

// A QString as QDataStream writes it.
QByteArray textBytes(const QString& text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The length in bytes comes first, then UTF-16: "n" becomes 00000002 006e. An empty text is a
    // length of 0, a null one ffffffff.
    stream << text;
    return bytes;
}

// `depth` values deep: lists of one value, around a bool.
QByteArray nestedLists(int depth)
{
    // Type 9 with a count of 1 is a list of one value, and type 1 with the byte 01 is true. The
    // innermost bool counts as a level, so a depth of 32 means 31 lists around it. There are no
    // null flags, so this fits "@Variant" and not "@DateTime".
    QByteArray bytes;
    for (int i = 1; i < depth; ++i)
        bytes += QByteArray::fromHex("00000009 00000001");
    return bytes + QByteArray::fromHex("00000001 01");
}

} // namespace

class tst_InMemorySettings : public QObject
{
    Q_OBJECT

private slots:
    void readsAsQSettings_data();
    void readsAsQSettings();
    void streamsReadAsQSettings_data();
    void streamsReadAsQSettings();
    void damagedValuesAreNoValue_data();
    void damagedValuesAreNoValue();
    void inputsThatOnceCrashed_data();
    void inputsThatOnceCrashed();
    void values_data();
    void values();
    void sameSizeContentsKeepTheirOwnValues();
    void listsHoldABoundedNumberOfItemsInAll();
};

void tst_InMemorySettings::readsAsQSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("what QSettings writes") << writtenByQSettings();
    QTest::newRow("a project's settings")
        << QByteArray("[General]\nproject_id=quenzo\nos=Linux\ninstalled=true\nneedUpdate=false\n\n"
                      "[components]\nbase=installed\nhd=empty\nmusic=other\n\n"
                      "[extra_settings]\nuc_url=@Variant(\\0\\0\\0\\x11\\0\\0\\0\\x0fhttp://c/center)\n");
    QTest::newRow("comments") << QByteArray("; first\n[s] ; after a section\na=1 ; after a value\n;a=2\nb=\"x;y\"\n");
    QTest::newRow("a # comment") << QByteArray("# note\n[s]\na=1\n#b=2\n");
    QTest::newRow("a key without =") << QByteArray("[s]\nlone\na=1\n");
    QTest::newRow("a section without ]") << QByteArray("[s\na=1\n[t]\nb=2\n");
    // Mixes \n, \r\n, a lone \r and \n\r, and leaves the last line without an end.
    QTest::newRow("line ends") << QByteArray("a=1\r\nb=2\rc=3\n\rd=4\r\n\r\ne=5");
    // A backslash before a line end continues the value on the next line, also before \r\n, and a
    // quoted value may span lines.
    QTest::newRow("continued lines") << QByteArray("a=one\\\ntwo\nb=\"three\nfour\"\nc=x\\\r\ny\n");
    // \x takes as many hexadecimal digits as follow: \x4a2z is the character 0x4a2 and then z. The
    // last entry ends the file in the middle of an escape, where no further byte may be read.
    QTest::newRow("escapes in values")
        << QByteArray("a=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\nb=\\x41\\x4a2z\\x\nc=\\101\\0\\7777\nd=\\q\\ \n"
                      "e=\\x10000041\nf=tail\\\ng=\\x");
    QTest::newRow("blanks") << QByteArray("  a  =  one two  \t\nb=\" kept \"  \nc=\\t \nd=x\\  \ne=\n");
    // A comma parts items unless it is quoted: "p,q", r gives two. A lone comma gives two empty
    // texts, and @@s stands for the text @s.
    QTest::newRow("lists") << QByteArray("a=x, y ,z\nb=\"p,q\", r\nc=,\nd=@@s, t\ne=1, @Invalid()\nf=@@Invalid(), u\n");
    // Some of these are malformed: a rectangle of three numbers, one without its closing
    // parenthesis, a form of unknown name. What QSettings makes of them is the expected result.
    QTest::newRow("typed values")
        << QByteArray("a=@ByteArray(ab\\0c)\nb=@String(@x)\nc=@Rect(1 2 3)\nd=@Size(4 5)\ne=@Point(6 7)\n"
                      "f=@Invalid()\ng=@@x\nh=@Rect(1 2 3 4\ni=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                      "k=@Unknown(1)\nl=@\nm=@Point(1)2 3)\n");
    // 32 levels are the deepest that are still read; 33 are refused in
    // damagedValuesAreNoValue_data.
    QTest::newRow("values nested as deep as read")
        << "a=" + typedText("@Variant(", nestedLists(32)) + "\nb="
               + typedText("@DateTime(", streamed(QVariantList{QVariantList{QVariantList{1}}}, QDataStream::Qt_5_6))
               + "\n";
    QTest::newRow("escapes in keys")
        << QByteArray("[%41b%U00e9%zz%4]\n%61%U0041\\c=1\n%=2\nx%U12=3\n%U-001=4\n%U 0041=5\n");
    // The name General is matched without regard to case, so the first and third sections are the
    // top level, and [%General] is a group of its own.
    QTest::newRow("sections General") << QByteArray("[general]\na=1\n[%General]\nb=2\n[GENERAL]\nc=3\n");
    QTest::newRow("a section given twice") << QByteArray("[s]\na=1\nb=1\n[t]\nc=1\n[s]\na=2\n");
    QTest::newRow("a key given twice") << QByteArray("a=1\na=2\n");
    QTest::newRow("slashes in keys") << QByteArray("[g/h]\na=1\n[g]\nh\\b=2\n/c=3\nd//e=4\n");
    // The mark switches the file to UTF-8, so the bytes c3 a9 read as one character. The lone e9
    // is not valid UTF-8 and must still read as QSettings reads it.
    QTest::newRow("a byte-order mark")
        << QByteArray("\xef\xbb\xbf[s\xc3\xa9]\nk\xc3\xa9=v\xc3\xa9\nbad=\xe9\nlist=\xc3\xa9, x\n");
    // The literal is split because C++ would otherwise take the a of "a=1" as one more digit of
    // \xbf.
    QTest::newRow("a byte-order mark before a key") << QByteArray("\xef\xbb\xbf" "a=1\n[s]\nb=\xc3\xa9\n");
    QTest::newRow("Latin-1 without one") << QByteArray("[s]\nk=v\xc3\xa9\xe9\n");
    // An array, since a plain C string would end at the first NUL; sizeof counts the terminator,
    // which is taken off again.
    static const char nul[] = "[s\0t]\na\0b=c\0d\n[general\0x]\ne=1\n[%general\0]\nf=2\n\0\n";
    QTest::newRow("NUL bytes") << QByteArray(nul, sizeof(nul) - 1);
    QTest::newRow("a quote never closed") << QByteArray("a=\"open\nb=2\n[s]\nc=3\n");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \n\t\r\n");
}

// Every key QSettings reads from a file holding the bytes, with its value,
// and only those; a format error where QSettings has one.
void tst_InMemorySettings::readsAsQSettings()
{
    QFETCH(QByteArray, content);
    QVERIFY(!content.isEmpty() || QTest::currentDataTag() != QLatin1String("what QSettings writes"));
    LogCapture log;
    const InMemorySettings parsed(content);
    compareWithQSettings(content, parsed);
    // Content without a damaged value is handed on byte for byte.
    QCOMPARE(parsed.contentForQSettings(), content);
    QCOMPARE(log.messages(4), QStringList());
}

void tst_InMemorySettings::streamsReadAsQSettings_data()
{
    QTest::addColumn<QVariant>("value");
    // fromValue keeps the narrow types: a QVariant built directly from a short would hold an int,
    // and the tests compare the types.
    const QList<QPair<const char*, QVariant>> values{
        {"no value", QVariant()},
        {"a bool", true},
        {"an int", -2},
        {"an unsigned int", 3u},
        {"a long long", Q_INT64_C(-4000000000)},
        {"an unsigned long long", Q_UINT64_C(5000000000)},
        {"a double", 1.5},
        {"a character", QChar(0x4e16)},
        {"a text", QString::fromUtf8("caf\u00e9")},
        {"a null text", QString()},
        {"bytes", QByteArray("\0\x01\xff)", 4)},
        {"texts", QStringList{"a", "", QString()}},
        {"a list", QVariantList{1, "two", QVariantList{QUrl("http://three"), QVariant()}}},
        {"a map", QVariantMap{{"k", QDate(2024, 1, 2)}, {"l", QVariantMap{{"m", 1}}}}},
        {"a hash", QVariantHash{{"k", QStringList{"x"}}}},
        {"a date", QDate(2024, 1, 2)},
        {"a null date", QDate()},
        {"a time", QTime(3, 4, 5, 6)},
        {"a date and time in UTC", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"a local date and time", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime)},
        {"a date and time at an offset", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3600)},
        {"a date and time in a zone", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone("UTC+02:00"))},
        {"a date and time in a zone at an offset of its own",
         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(5 * 3600 + 17 * 60))},
        {"no date and time", QDateTime()},
        {"a URL", QUrl("https://center.example/a b?x=1")},
        {"a locale", QLocale(QLocale::French, QLocale::Canada)},
        {"a rectangle", QRect(1, -2, 3, 4)},
        {"a rectangle of reals", QRectF(1.5, -2, 3, 4)},
        {"a size", QSize(5, 6)},
        {"a size of reals", QSizeF(5.5, 6)},
        {"a point", QPoint(7, 8)},
        {"a point of reals", QPointF(7.5, 8)},
        {"a line", QLine(1, 2, 3, 4)},
        {"a line of reals", QLineF(1.5, 2, 3, 4)},
        {"bits", QBitArray(9, true)},
        {"a UUID", QUuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")},
        {"a short", QVariant::fromValue<short>(-3)},
        {"an unsigned short", QVariant::fromValue<ushort>(3)},
        {"a char", QVariant::fromValue<char>('c')},
        {"a signed char", QVariant::fromValue<signed char>(-1)},
        {"an unsigned char", QVariant::fromValue<uchar>(200)},
        {"a long", QVariant::fromValue<long>(-7)},
        {"an unsigned long", QVariant::fromValue<ulong>(8)},
        {"a float", QVariant::fromValue<float>(1.5f)},
    };
    for (const auto& value : values)
        QTest::newRow(value.first) << value.second;
}

// A value of each type a setting holds, streamed as "@Variant" (Qt_4_0)
// and "@DateTime" (Qt_5_6) spell it: read as QSettings reads it; the same
// stream without its last two bytes (the ')' read as one of them) is no
// value, and the keys around it are read.
void tst_InMemorySettings::streamsReadAsQSettings()
{
    QFETCH(QVariant, value);
    const QList<QPair<const char*, QDataStream::Version>> forms{{"@Variant(", QDataStream::Qt_4_0},
                                                                {"@DateTime(", QDataStream::Qt_5_6}};
    for (const auto& form : forms) {
        const QByteArray bytes = streamed(value, form.second);
        // Keys on both sides of the value show that reading it neither swallows the next line nor
        // disturbs the one before.
        const QByteArray content = "[s]\nbefore=1\nvalue=" + typedText(form.first, bytes) + "\nafter=2\n";
        LogCapture log;
        const InMemorySettings parsed(content);
        compareWithQSettings(content, parsed);
        // A failed check in the helper returns from the helper only, so the test has to ask before
        // it goes on.
        if (QTest::currentTestFailed())
            return;
        // The comparison above shows that both readers agree; this shows that they agree on the
        // type that was streamed.
        QVERIFY2(parsed.value("s/value").userType() == value.userType(), form.first);
        QCOMPARE(log.messages(4), QStringList());

        QByteArray cut = bytes;
        // Dropping a single byte would leave the length right, with ')' in the place of the last
        // byte. After two, the stream is one byte short.
        cut.chop(2);
        const InMemorySettings damaged("[s]\nbefore=1\nvalue=" + typedText(form.first, cut) + "\nafter=2\n");
        QVERIFY2(!damaged.value("s/value", "default").isValid(), form.first);
        QCOMPARE(damaged.value("s/before"), QVariant("1"));
        QCOMPARE(damaged.value("s/after"), QVariant("2"));
        // The same capture was empty after the whole stream, so the one message comes from the cut
        // one.
        QCOMPARE(log.messages(4).size(), 1);
        QVERIFY2(log.messages(4).first().startsWith("Setting s/value is damaged, read as no value: "),
                 qPrintable(log.messages(4).first()));
    }
}

void tst_InMemorySettings::damagedValuesAreNoValue_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("reason");
    // These streams follow the Qt_4_0 layout, a type and then its value with no null flag, and
    // hexadecimal input may hold blanks between the fields.
    auto variant = [](const char* hex) { return typedText("@Variant(", QByteArray::fromHex(hex)); };
    auto dateTime = [](const QByteArray& bytes) { return typedText("@DateTime(", bytes); };
    // A QDateTime of Qt_5_6 up to its kind of zone: type, null flag, day, time.
    const QByteArray dayAndTime = QByteArray::fromHex("00000010 00 0000000000258a98 00a88888");

    // Nothing follows the count, yet one byte remains: the closing ')' is counted with the stream,
    // in the reasons below as well. The claim has to be refused before room is made for that many
    // values.
    QTest::newRow("a list claiming 2^31 - 1 values")
        << variant("00000009 7fffffff") << "a list claims 2147483647 items where 1 bytes remain";
    // The count is unsigned: ffffffff is 4294967295 here, not -1.
    QTest::newRow("a list claiming 2^32 - 1 values")
        << variant("00000009 ffffffff") << "a list claims 4294967295 items where 1 bytes remain";
    QTest::newRow("texts claiming a million")
        << variant("0000000b 00100000") << "a list of texts claims 1048576 items where 1 bytes remain";
    // The one entry takes 4 + 2 bytes for its key and 4 + 1 for its value, which with ')' leaves
    // 12. Two entries need at least 16, for the length of a key and the type of a value each.
    QTest::newRow("a map claiming more entries than its bytes hold")
        << variant("00000008 00000002 00000002 006b 00000001 01") << "a map claims 2 items where 12 bytes remain";
    QTest::newRow("a hash claiming 2^32 - 1 entries")
        << variant("0000001c ffffffff") << "a map claims 4294967295 items where 1 bytes remain";
    // The count of 2 is plausible, so the failure comes at the second item: type 2 is an int, and
    // 00 and ')' are all that is left of its 4 bytes.
    QTest::newRow("a list whose last value is cut short")
        << variant("00000009 00000002 00000002 00000001 00000002 00") << "int needs 4 bytes where 2 remain";
    QTest::newRow("a text cut short") << variant("0000000a 00000010 0061") << "a text claims 16 bytes where 3 remain";
    QTest::newRow("a text of an odd length")
        << variant("0000000a 00000003 006100") << "a text is 3 bytes long, an odd length for UTF-16";
    QTest::newRow("texts, one of an odd length")
        << variant("0000000b 00000002 00000002 0061 00000001 00")
        << "a text is 1 bytes long, an odd length for UTF-16";
    QTest::newRow("bytes cut short")
        << variant("0000000c 00000100 6162") << "a byte array claims 256 bytes where 3 remain";
    // A URL is streamed as a byte array, hence the wording: four bytes of "http" and the ')' make
    // 5.
    QTest::newRow("a URL cut short")
        << variant("00000011 00000010 68747470") << "a byte array claims 16 bytes where 5 remain";
    // The count is in bits: 4294967295 of them round up to 536870912 bytes. Rounding up in 32 bits
    // would overflow to a tiny size.
    QTest::newRow("bits claiming 2^32 - 1")
        << variant("0000000d ffffffff") << "QBitArray needs 536870912 bytes where 1 remain";
    QTest::newRow("a type a setting does not hold")
        << variant("0000001b 00000000") << "type 27 is not one a setting holds";
    QTest::newRow("a type id no Qt has") << variant("0000007e") << "type 126 is not one a setting holds";
    // Three zero bytes and the ')' form the four bytes 00000029, which is type 41.
    QTest::newRow("a type id cut short")
        << QByteArray("@Variant(\\0\\0\\0)") << "type 41 is not one a setting holds";
    QTest::newRow("nothing streamed") << QByteArray("@Variant()") << "the bytes end before a value's type";
    // Type 7f is followed by the type's name: a length of 5, the letters of Nope and a closing
    // NUL.
    QTest::newRow("a type name Qt does not know")
        << variant("0000007f 00000005 4e6f706500") << "the type named \"Nope\" is not one Qt knows";
    // The name is QObject*, which Qt knows as type 39. A type given by name is held to the same
    // list as one given by number.
    QTest::newRow("a type name of a type a setting does not hold")
        << variant("0000007f 00000009 514f626a6563742a00") << "type 39 is not one a setting holds";
    QTest::newRow("values nested too deep")
        << typedText("@Variant(", nestedLists(33)) << "values nest deeper than 32 levels";
    QTest::newRow("a colour where Qt GUI is not loaded")
        << variant("00000043 01ffff010102020303 0000") << "a QColor is not a value this program holds";
    // The Qt 4 layout: 4 bytes of day, 4 of time and one for the time spec, here 9.
    QTest::newRow("a Qt 4 date and time of an unknown zone kind")
        << variant("00000010 00258a98 00a88888 09") << "a QDateTime's time spec 9 is not one of Qt 4's";
    // Items are counted from 1 in the reason. One damaged item makes the whole list no value.
    QTest::newRow("a damaged item of a list")
        << "1, " + variant("00000009 7fffffff") << "item 2: a list claims 2147483647 items where 1 bytes remain";
    // Day and time take 8 + 4 bytes. Of the 15 bytes kept, 5 are type and null flag, so 10 and the
    // ')' remain.
    QTest::newRow("a date and time cut short")
        << dateTime(dayAndTime.left(15)) << "QDateTime needs 12 bytes where 11 remain";
    QTest::newRow("a date and time of an unknown spec")
        << dateTime(dayAndTime + '\x07') << "a QDateTime's time spec 7 is not one of Qt's";
    // Spec 2 is an offset from UTC, a 4-byte number, of which two bytes and the ')' are present.
    QTest::newRow("an offset cut short")
        << dateTime(dayAndTime + QByteArray::fromHex("02 0000")) << "a QDateTime's offset needs 4 bytes where 3 remain";
    // An offset zone: its second name, offset, long and short names,
    // territory and comment follow.
    auto offsetZone = [&](const QString& name) {
        return dateTime(dayAndTime + '\x03' + textBytes("OffsetFromUtc") + textBytes(name)
                        + QByteArray::fromHex("00001c20") + textBytes("n") + textBytes("a")
                        + QByteArray::fromHex("00000000 ffffffff"));
    };
    // A zone's name must be one the system lists, so a path is refused as a whole.
    QTest::newRow("a zone named by a path")
        << dateTime(dayAndTime + '\x03' + textBytes("../../../dev/stdin"))
        << "\"../../../dev/stdin\" is not a time zone the system lists";
    QTest::newRow("a zone the system does not list")
        << dateTime(dayAndTime + '\x03' + textBytes("Nowhere/Town"))
        << "\"Nowhere/Town\" is not a time zone the system lists";
    QTest::newRow("an offset zone whose second name climbs")
        << offsetZone("../../../../../../../tmp/fifo") << "\"../../../../../../../tmp/fifo\" is not a time zone the system lists";
    QTest::newRow("an offset zone named by a path below the zone folder")
        << offsetZone("Europe/../../../etc/passwd") << "\"Europe/../../../etc/passwd\" is not a time zone the system lists";
    QTest::newRow("an offset zone of a name of its own")
        << offsetZone("My/Zone") << "\"My/Zone\" is not a time zone the system lists";
    QTest::newRow("an offset zone without a second name")
        << offsetZone("") << "\"\" is not a time zone the system lists";
    // The beginning is a well-formed offset name; the rest shows that the whole name has to match,
    // not just its start.
    QTest::newRow("an offset zone whose offset name holds more")
        << offsetZone("UTC+05:17/../x") << "\"UTC+05:17/../x\" is not a time zone the system lists";
    // The name is accepted here, so reading goes on to the territory: 270f is 9999.
    QTest::newRow("a zone of its own in no territory Qt has")
        << dateTime(dayAndTime + '\x03' + textBytes("OffsetFromUtc") + textBytes("UTC+02:00")
                    + QByteArray::fromHex("00001c20") + textBytes("n") + textBytes("a")
                    + QByteArray::fromHex("0000270f ffffffff"))
        << "a time zone's territory 9999 is not one of Qt's";
    const QByteArray items = QByteArray("a,").repeated(InMemorySettings::MaxListItems);
    // The repeated part has MaxListItems items and the last a is one too many.
    QTest::newRow("a list of more items than a file's lists hold")
        << items + "a" << QString("the lists hold more than %1 items in all").arg(InMemorySettings::MaxListItems);
    // The typed item, a bool, makes this a list of variants instead of texts; the same bound
    // applies to it.
    QTest::newRow("a list after a typed item, of more items than a file's lists hold")
        << "@Variant(\\0\\0\\0\\x1\\x1)," + items
        << QString("the lists hold more than %1 items in all").arg(InMemorySettings::MaxListItems);
    // The byte 00 after the type is the null flag of the Qt_5_6 layout.
    QTest::newRow("a list in a @DateTime claiming 2^31 - 1 values")
        << dateTime(QByteArray::fromHex("00000009 00 7fffffff")) << "a list claims 2147483647 items where 1 bytes remain";
}

// A damaged typed value is no value, with one warning that names its key
// and why; the keys around it are read. QSettings reads the content given
// it in its place as these settings read.
void tst_InMemorySettings::damagedValuesAreNoValue()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, reason);
    // The comment after the value and the section below it show that reading picks up again right
    // behind the damage.
    const QByteArray content = "[s]\nbefore=1\nbad=" + value + " ; why\nafter=2\n[t]\nother=3\n";
    LogCapture log;
    const InMemorySettings parsed(content);
    QCOMPARE(log.messages(4), QStringList{"Setting s/bad is damaged, read as no value: " + reason});
    // The damaged key is still listed. The names come sorted, not in the order of the file.
    QCOMPARE(parsed.childKeys("s"), (QStringList{"after", "bad", "before"}));
    // The key is present without a value, so the default is not returned for it.
    QVERIFY(!parsed.value("s/bad", "default").isValid());
    QCOMPARE(parsed.value("s/before"), QVariant("1"));
    QCOMPARE(parsed.value("s/after"), QVariant("2"));
    QCOMPARE(parsed.value("t/other"), QVariant("3"));
    // The value and the blank before the comment give way to @Invalid(); all other bytes stay as
    // they were.
    QCOMPARE(parsed.contentForQSettings(), QByteArray("[s]\nbefore=1\nbad=@Invalid(); why\nafter=2\n[t]\nother=3\n"));
    compareWithQSettings(parsed.contentForQSettings(), parsed);
}

void tst_InMemorySettings::inputsThatOnceCrashed_data()
{
    QTest::addColumn<QString>("path");
    // The build defines TEST_SOURCE_DIR, so the folder is found wherever the test is started.
    const QDir corpus(QStringLiteral(TEST_SOURCE_DIR "/../../fuzz/corpus/ini"));
    const QStringList names = corpus.entryList({"*.ini"}, QDir::Files);
    // A wrong folder would give no rows, and the test would check nothing.
    QVERIFY(names.size() > 2);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

// The inputs kept for the fuzzer, those that once crashed the reader
// among them: read, and what QSettings is given in their place reads the
// same.
void tst_InMemorySettings::inputsThatOnceCrashed()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    LogCapture log;
    const InMemorySettings parsed(content);
    compareWithQSettings(parsed.contentForQSettings(), parsed);
    // The text for QSettings differs from the content exactly when a warning was logged, so no
    // replacement goes unreported.
    QCOMPARE(parsed.contentForQSettings() != content, !log.messages(4).isEmpty());
}

// The results are written out here instead of taken from QSettings, so these rows also hold
// without a second reader.
void tst_InMemorySettings::values_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("top level") << QByteArray("[General]\nproject_id=quenzo\n") << "project_id" << QVariant("quenzo");
    QTest::newRow("in a section") << QByteArray("[components]\nbase=installed\n") << "components/base"
                                  << QVariant("installed");
    // Slashes at both ends of a key and doubled ones are ignored when it is looked up.
    QTest::newRow("slashes around the key") << QByteArray("[a]\nb=1\n") << "//a//b/" << QVariant("1");
    QTest::newRow("quoted blanks") << QByteArray("a=\" x \"\n") << "a" << QVariant(" x ");
    QTest::newRow("a list") << QByteArray("a=x, y\n") << "a" << QVariant(QStringList{"x", "y"});
    QTest::newRow("a stream of a URL")
        << QByteArray("u=@Variant(\\0\\0\\0\\x11\\0\\0\\0\\bhttp://c)\n") << "u" << QVariant(QUrl("http://c"));
    QTest::newRow("the last of two") << QByteArray("a=1\na=2\n") << "a" << QVariant("2");
    QTest::newRow("UTF-8 after a byte-order mark") << QByteArray("\xef\xbb\xbf[s]\na=\xc3\xa9\n") << "s/a"
                                                   << QVariant(QString::fromUtf8("\u00e9"));
    // The test passes the text default for each row; this is the row that expects to get it back.
    QTest::newRow("absent") << QByteArray("a=1\n") << "b" << QVariant("default");
}

void tst_InMemorySettings::values()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QCOMPARE(InMemorySettings(content).value(key, "default"), value);
}

// Contents of one size parsed one after the other and side by side: each
// gives its own values, never those of one read before.
void tst_InMemorySettings::sameSizeContentsKeepTheirOwnValues()
{
    const QByteArray first("[General]\nneedUpdate=true\nproject_id=aaaa\n");
    const QByteArray second("[General]\nneedUpdate=false\nproject_id=bbb\n");
    // Equal sizes are the point of the test: the longer false is made up for by the shorter
    // project_id, so size alone can not tell the contents apart.
    QCOMPARE(first.size(), second.size());
    // Even rounds read first and odd ones second. The other content is parsed while the first
    // object still lives, so shared state would show as a wrong value in one of them.
    auto check = [&](int round) {
        const QByteArray& content = round % 2 ? second : first;
        const InMemorySettings settings(content);
        const InMemorySettings other(round % 2 ? first : second);
        return settings.value("project_id").toString() == (round % 2 ? "bbb" : "aaaa")
               && other.value("project_id").toString() == (round % 2 ? "aaaa" : "bbb")
               && settings.value("needUpdate").toBool() == !(round % 2);
    };
    constexpr int Rounds = 2000;
    for (int round = 0; round < Rounds; ++round)
        QVERIFY2(check(round), qPrintable(QString("round %1").arg(round)));
    // The threads count their failures, because QVERIFY would return from the lambda and not from
    // the test; the total is checked after they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Starting at t puts neighbouring threads on different contents at the same step.
            for (int round = t; round < Rounds; ++round)
                wrong += check(round) ? 0 : 1;
        });
    }
    // The threads use check and wrong by reference, so they have to end before this function does.
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

// Memory follows the bytes: the lists of one file hold at most
// MaxListItems items in all, taken section by section; a list that would
// pass the bound is no value, and so is every list after it.
void tst_InMemorySettings::listsHoldABoundedNumberOfItemsInAll()
{
    // Leaves room for exactly two more items, which b/small takes up, so the bound is reached
    // there without being passed.
    const int first = InMemorySettings::MaxListItems - 2;
    const QByteArray content = "[a]\nlist=" + QByteArray("x,").repeated(first - 1) + "x\n[b]\nsmall=y,z\ntext=t\n"
                               + "[c]\nlate=p,q\nalso=r,s\ntext=u\n";
    LogCapture log;
    const InMemorySettings parsed(content);
    QCOMPARE(parsed.value("a/list").toStringList().size(), first);
    QCOMPARE(parsed.value("b/small"), QVariant(QStringList{"y", "z"}));
    // Two more items do not fit. A list refused this way gives back no room, so c/also fails too,
    // while c/text is no list and is read.
    QVERIFY(!parsed.value("c/late", "default").isValid());
    QVERIFY(!parsed.value("c/also", "default").isValid());
    QCOMPARE(parsed.value("c/text"), QVariant("u"));
    const QString reason = QString("the lists hold more than %1 items in all").arg(InMemorySettings::MaxListItems);
    // Each refused list has its own warning, in the order of the file.
    QCOMPARE(log.messages(4), (QStringList{"Setting c/late is damaged, read as no value: " + reason,
                                           "Setting c/also is damaged, read as no value: " + reason}));
    compareWithQSettings(parsed.contentForQSettings(), parsed);
}

QTEST_GUILESS_MAIN(tst_InMemorySettings)
#include "tst_InMemorySettings.moc"
