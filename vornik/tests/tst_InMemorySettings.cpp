#include <vornik/InMemorySettings.h>

#include <QDateTime>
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
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("project_id", "  quenzo  ");
        settings.setValue("needUpdate", true);
        settings.setValue("extra_settings/uc_url", QUrl("https://center.example/a b?x=1"));
        settings.setValue("extra_settings/when", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
        settings.setValue("extra_settings/text", QString::fromUtf8("caf\u00e9 \"q\" , ;x = y\\z\n\tend "));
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
        settings.setValue("General/key", "in a group named General");
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every group below `group` of what QSettings read, depth first; one of
// no name (a key of "a//b") can not be entered.
void forEachGroup(QSettings& settings, const std::function<void(const QString&)>& visit, const QString& group = {})
{
    visit(group);
    for (const QString& child : settings.childGroups()) {
        if (child.isEmpty())
            continue;
        settings.beginGroup(child);
        forEachGroup(settings, visit, group.isEmpty() ? child : group + '/' + child);
        settings.endGroup();
    }
}

} // namespace

class tst_InMemorySettings : public QObject
{
    Q_OBJECT

private slots:
    void readsAsQSettings_data();
    void readsAsQSettings();
    void values_data();
    void values();
    void sameSizeContentsKeepTheirOwnValues();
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
    QTest::newRow("line ends") << QByteArray("a=1\r\nb=2\rc=3\n\rd=4\r\n\r\ne=5");
    QTest::newRow("continued lines") << QByteArray("a=one\\\ntwo\nb=\"three\nfour\"\nc=x\\\r\ny\n");
    QTest::newRow("escapes in values")
        << QByteArray("a=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\nb=\\x41\\x4a2z\\x\nc=\\101\\0\\7777\nd=\\q\\ \n"
                      "e=\\x10000041\nf=tail\\\ng=\\x");
    QTest::newRow("blanks") << QByteArray("  a  =  one two  \t\nb=\" kept \"  \nc=\\t \nd=x\\  \ne=\n");
    QTest::newRow("lists") << QByteArray("a=x, y ,z\nb=\"p,q\", r\nc=,\nd=@@s, t\ne=1, @Invalid()\nf=@@Invalid(), u\n");
    QTest::newRow("typed values")
        << QByteArray("a=@ByteArray(ab\\0c)\nb=@String(@x)\nc=@Rect(1 2 3)\nd=@Size(4 5)\ne=@Point(6 7)\n"
                      "f=@Invalid()\ng=@@x\nh=@Rect(1 2 3 4\ni=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                      "j=@Variant(\\0\\0\\0)\nk=@Unknown(1)\nl=@\nm=@Point(1)2 3)\n");
    QTest::newRow("escapes in keys")
        << QByteArray("[%41b%U00e9%zz%4]\n%61%U0041\\c=1\n%=2\nx%U12=3\n%U-001=4\n%U 0041=5\n");
    QTest::newRow("sections General") << QByteArray("[general]\na=1\n[%General]\nb=2\n[GENERAL]\nc=3\n");
    QTest::newRow("a section given twice") << QByteArray("[s]\na=1\nb=1\n[t]\nc=1\n[s]\na=2\n");
    QTest::newRow("a key given twice") << QByteArray("a=1\na=2\n");
    QTest::newRow("slashes in keys") << QByteArray("[g/h]\na=1\n[g]\nh\\b=2\n/c=3\nd//e=4\n");
    QTest::newRow("a byte-order mark")
        << QByteArray("\xef\xbb\xbf[s\xc3\xa9]\nk\xc3\xa9=v\xc3\xa9\nbad=\xe9\nlist=\xc3\xa9, x\n");
    QTest::newRow("a byte-order mark before a key") << QByteArray("\xef\xbb\xbf" "a=1\n[s]\nb=\xc3\xa9\n");
    QTest::newRow("Latin-1 without one") << QByteArray("[s]\nk=v\xc3\xa9\xe9\n");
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
    // A folder of its own: no other parse ever had that file's name.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    QSettings expected(path, QSettings::IniFormat);
    const InMemorySettings parsed(content);

    int compared = 0;
    forEachGroup(expected, [&](const QString& group) {
        QCOMPARE(parsed.childKeys(group), expected.childKeys());
        for (const QString& key : expected.childKeys()) {
            const QString full = group.isEmpty() ? key : group + '/' + key;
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
    QCOMPARE(parsed.tookEveryLine(), expected.status() == QSettings::NoError);
}

void tst_InMemorySettings::values_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("top level") << QByteArray("[General]\nproject_id=quenzo\n") << "project_id" << QVariant("quenzo");
    QTest::newRow("in a section") << QByteArray("[components]\nbase=installed\n") << "components/base"
                                  << QVariant("installed");
    QTest::newRow("slashes around the key") << QByteArray("[a]\nb=1\n") << "//a//b/" << QVariant("1");
    QTest::newRow("quoted blanks") << QByteArray("a=\" x \"\n") << "a" << QVariant(" x ");
    QTest::newRow("a list") << QByteArray("a=x, y\n") << "a" << QVariant(QStringList{"x", "y"});
    QTest::newRow("a stream of a URL")
        << QByteArray("u=@Variant(\\0\\0\\0\\x11\\0\\0\\0\\bhttp://c)\n") << "u" << QVariant(QUrl("http://c"));
    QTest::newRow("the last of two") << QByteArray("a=1\na=2\n") << "a" << QVariant("2");
    QTest::newRow("UTF-8 after a byte-order mark") << QByteArray("\xef\xbb\xbf[s]\na=\xc3\xa9\n") << "s/a"
                                                   << QVariant(QString::fromUtf8("\u00e9"));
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
    QCOMPARE(first.size(), second.size());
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
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = t; round < Rounds; ++round)
                wrong += check(round) ? 0 : 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(tst_InMemorySettings)
#include "tst_InMemorySettings.moc"
