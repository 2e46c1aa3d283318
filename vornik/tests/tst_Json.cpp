/*
 * Converts between JSON text and QVariant in both directions: documents are read into maps and
 * lists, broken input gives an invalid variant, and a written map is read back and compared value
 * by value. Each test starts its success flag at the opposite of the result it expects, so a
 * converter that leaves the flag alone fails.
 */
#include <vornik/Json.h>

#include <QtTest>

using bvo::bv_json_to_variant;
using bvo::bv_variant_to_json;

class tst_Json : public QObject
{
    Q_OBJECT

private slots:
    void readsDocuments()
    {
        bool ok = false;
        const QVariant value = bv_json_to_variant(
            "{\"format\": \"2.3\", \"versions\": [{\"number\": \"1.10\", \"deprecated\": true}], \"size\": 4294967296,\n"
            "                \"ratio\": 0.5, \"name\": \"d\\u00e9j\\u00e0\"}", &ok);
        QVERIFY(ok);
        const QVariantMap map = value.toMap();
        QCOMPARE(map.value("format").toString(), QStringLiteral("2.3"));
        const QVariantMap version = map.value("versions").toList().value(0).toMap();
        QCOMPARE(version.value("number").toString(), QStringLiteral("1.10"));
        QCOMPARE(version.value("deprecated").toBool(), true);
        QCOMPARE(map.value("size").toULongLong(), 4294967296ull);
        QCOMPARE(map.value("ratio").toDouble(), 0.5);
        QCOMPARE(map.value("name").toString(), QStringLiteral("d\u00e9j\u00e0"));

        QCOMPARE(bv_json_to_variant("[1, 2]", &ok).toList().size(), 2);
        QVERIFY(ok);
    }

    void badJsonFailsCleanly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"format\": \"2.");
        QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}");
        QTest::newRow("garbage") << QByteArray("\xff\xfe<html>");
        // Well formed as a value, but refused here because the top level has to be an object or an
        // array.
        QTest::newRow("bare scalar") << QByteArray("42");
    }

    void badJsonFailsCleanly()
    {
        QFETCH(QByteArray, json);
        bool ok = true;
        QVERIFY(!bv_json_to_variant(json, &ok).isValid());
        QVERIFY(!ok);
    }

    void writesOneCompactLine()
    {
        QVariantMap map;
        map.insert("_msg_id", QByteArray("HELLO"));
        map.insert("text", QStringLiteral("two\nlines \u00e9"));
        map.insert("list", QVariantList{1, true, QStringLiteral("x")});
        // 2^40 shows that integers wider than 32 bits survive the round trip.
        map.insert("big", quint64(1) << 40);
        bool ok = false;
        const QByteArray json = bv_variant_to_json(map, &ok);
        QVERIFY(ok);
        // The line feed inside "text" has to be written as an escape, since a raw one would end
        // the message early.
        QVERIFY2(!json.contains('\n'), "messages are framed by line feeds");

        const QVariantMap back = bv_json_to_variant(json, &ok).toMap();
        QVERIFY(ok);
        QCOMPARE(back.value("_msg_id").toString(), QStringLiteral("HELLO"));
        QCOMPARE(back.value("text").toString(), QStringLiteral("two\nlines \u00e9"));
        QCOMPARE(back.value("list").toList(), (QVariantList{1, true, QStringLiteral("x")}));
        QCOMPARE(back.value("big").toULongLong(), quint64(1) << 40);
    }

    void scalarIsNoDocument()
    {
        bool ok = true;
        QVERIFY(bv_variant_to_json(QVariant(3), &ok).isEmpty());
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(tst_Json)
#include "tst_Json.moc"
