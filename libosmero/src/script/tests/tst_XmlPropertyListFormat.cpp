/*
 * Checks the reading and writing of XML property lists, both through in-memory buffers. read()
 * feeds hand-made documents to the reader and expects either success or one exact error text with
 * its position. write() sends maps through the writer and, where they are accepted, reads the
 * bytes back and expects the same map. QtTest runs each slot once per row of the _data slot that
 * shares its name; in both tables an empty reason marks a row that must succeed. Nesting is tried
 * on both sides of the limit of 64, in either direction.
 */
#include "script/XmlPropertyListFormat.h"

#include <QBuffer>
#include <QtTest>

using namespace bvo::osmero;

namespace {

QByteArray document(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// `levels` arrays (or dictionaries, each under the key "k") one inside the
// other, under the key "a" of the top-level dictionary.
QByteArray nested(int levels, bool dictionaries)
{
    const QByteArray open = dictionaries ? "<dict><key>k</key>" : "<array>";
    const QByteArray close = dictionaries ? "</dict>" : "</array>";
    QByteArray inner = "<string>x</string>";
    // A <key> needs a value after it, so the innermost dictionary keeps the string; an array may
    // stay empty.
    if (!dictionaries)
        inner.clear();
    return document("<dict><key>a</key>" + open.repeated(levels) + inner + close.repeated(levels) + "</dict>");
}

// Takes the bytes by value: QBuffer wants a pointer to a modifiable array, which has to outlive
// the device.
bool read(QByteArray bytes, QSettings::SettingsMap& map, QString& error)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    return XmlPropertyListFormat::read(device, map, error);
}

} // namespace

class tst_XmlPropertyListFormat : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("empty property list") << document("") << "";
        QTest::newRow("64 nested arrays") << nested(64, false) << "";
        QTest::newRow("64 nested dictionaries") << nested(64, true) << "";
        // Refused at the opening tag of the 65th array: 39 characters before the first one and 65
        // times 7 make 494.
        QTest::newRow("65 nested arrays") << nested(65, false) << "line 2, column 494: nesting deeper than 64";
        // After the same 39 characters come 64 levels of 18 and the 6 of the 65th "<dict>": 1197.
        QTest::newRow("65 nested dictionaries")
            << nested(65, true) << "line 2, column 1197: nesting deeper than 64";
        // The same column as for 65 levels shows that reading stops at the limit, however deep the
        // document goes on.
        QTest::newRow("50000 nested arrays") << nested(50000, false) << "line 2, column 494: nesting deeper than 64";
        QTest::newRow("not XML") << QByteArray("key = value\n") << "line 1, column 1: Start tag expected.";
        QTest::newRow("not a property list") << QByteArray("<html><body/></html>")
                                             << "line 1, column 6: not a property list";
        QTest::newRow("top-level array") << document("<array/>")
                                         << "line 2, column 29: the top-level value is not a dictionary";
        QTest::newRow("two top-level values") << document("<dict/><dict/>")
                                              << "line 2, column 35: more than one top-level value";
        QTest::newRow("value without key") << document("<dict><string>b</string></dict>")
                                           << "line 2, column 35: <key> expected, found <string>";
        QTest::newRow("key without value") << document("<dict><key>a</key></dict>")
                                           << "line 2, column 46: key 'a' has no value";
        // Refused once the whole element is passed: 39 characters before it and its own 16 make
        // 55.
        QTest::newRow("unknown value kind") << document("<dict><key>a</key><float>1</float></dict>")
                                            << "line 2, column 55: unknown value <float>";
        QTest::newRow("bad integer") << document("<dict><key>a</key><integer>x1</integer></dict>")
                                     << "line 2, column 60: bad <integer> 'x1'";
        QTest::newRow("bad date") << document("<dict><key>a</key><date>yesterday</date></dict>")
                                  << "line 2, column 61: bad <date> 'yesterday'";
        QTest::newRow("unclosed") << QByteArray("<plist><dict><key>a</key><string>b</string>")
                                  << "line 1, column 43: Premature end of document.";
    }

    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QSettings::SettingsMap map;
        QString error;
        // The leading :: reaches the helper above, since a bare read() would name this slot.
        QCOMPARE(::read(bytes, map, error), reason.isEmpty());
        QCOMPARE(error, reason);
        // Accepted rows hold at most the one top-level key "a", however deep the value below it.
        if (reason.isEmpty())
            QVERIFY(map.size() <= 1);
    }

    void write_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("reason"); // empty: written, and read back the same
        // A slash in a key stands for a nested dictionary, so "group" holds a value beside a
        // further dictionary. The data is given its size because its first byte is zero, which
        // would otherwise end it.
        QTest::newRow("every kind") << QVariantMap{{"string", "text"},
                                                   {"integer", 12},
                                                   {"real", 0.5},
                                                   {"flag", true},
                                                   {"date", QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
                                                   {"data", QByteArray("\x00\xff", 2)},
                                                   {"list", QVariantList{"a", 2}},
                                                   {"group/inner", "deep"},
                                                   {"group/sub/leaf", false}}
                                    << "";
        QVariantMap many;
        // Spreads the keys over 40 groups of 400: 41 becomes "group1/key41".
        for (int i = 0; i < 16000; ++i)
            many.insert(QStringLiteral("group%1/key%2").arg(i % 40).arg(i), QStringLiteral("value %1").arg(i));
        for (int i = 0; i < 100; ++i)
            many.insert(QStringLiteral("top%1").arg(i), i);
        QTest::newRow("16000 keys") << many << "";
        QStringList parts;
        // 65 parts make 64 dictionaries, as the last part is the key inside the innermost; one
        // more "/k" passes the limit.
        for (int i = 0; i < 65; ++i)
            parts << "k";
        const QString deepest = parts.join('/');
        QTest::newRow("key 64 dictionaries deep") << QVariantMap{{deepest, 1}} << "";
        QTest::newRow("key 65 dictionaries deep")
            << QVariantMap{{deepest + "/k", 1}}
            << QStringLiteral("key '%1/k' nests deeper than 64").arg(deepest);
    }

    void write()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, reason);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        QString error;
        QCOMPARE(XmlPropertyListFormat::write(device, map, error), reason.isEmpty());
        QCOMPARE(error, reason);
        if (!reason.isEmpty())
            return;
        QSettings::SettingsMap back;
        QVERIFY2(::read(device.data(), back, error), qPrintable(error));
        // Both map types are QMap<QString, QVariant>, so they compare directly.
        QCOMPARE(back, map);
    }
};

// The tests need no display. The class is declared in a .cpp file, so its moc output has to be
// included after it.
QTEST_GUILESS_MAIN(tst_XmlPropertyListFormat)
#include "tst_XmlPropertyListFormat.moc"
