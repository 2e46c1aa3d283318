/*
 * Feeds table rows to variant_toString() and compares the text with the exact string expected.
 * text_data() fills the columns "value" and "text", and Qt Test then runs text() once for each
 * row.
 */
#include "VariantToString.h"

#include <vornik/VersionNumber.h>

#include <QtTest>

using bvo::updater::variant_toString;

class tst_VariantToString : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("string") << QVariant("quenzo") << "quenzo";
        QTest::newRow("string with a comma stays a string") << QVariant("a,b") << "a,b";
        QTest::newRow("empty string") << QVariant(QString()) << "";
        // A list puts a comma after each element, the last one too, so "a" and "b" give "[a,b,]";
        // a QStringList and a QVariantList read the same.
        QTest::newRow("list of strings") << QVariant(QStringList{"a", "b"}) << "[a,b,]";
        QTest::newRow("variant list") << QVariant(QVariantList{"a", "b"}) << "[a,b,]";
        QTest::newRow("empty list") << QVariant(QVariantList{}) << "[]";
        // An inner list is an element like the others: [1,2,] gets its own comma before "c".
        QTest::newRow("nested list") << QVariant(QVariantList{QVariantList{1, 2}, "c"}) << "[[1,2,],c,]";
        QTest::newRow("true") << QVariant(true) << "true";
        QTest::newRow("false") << QVariant(false) << "false";
        QTest::newRow("int") << QVariant(-42) << "-42";
        // 2 to the power of 40 does not fit into 32 bits, so a narrowing conversion would fail
        // here.
        QTest::newRow("64-bit") << QVariant(qint64(1) << 40) << "1099511627776";
        QTest::newRow("double") << QVariant(1.5) << "1.5";
        QTest::newRow("version") << QVariant::fromValue(bvo::VersionNumber("1.4.2")) << "1.4.2";
        QTest::newRow("versions and a bool in a list")
            << QVariant(QVariantList{QVariant::fromValue(bvo::VersionNumber("2.0")), true}) << "[2.0,true,]";
        QTest::newRow("null") << QVariant() << "";
    }

    void text()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(variant_toString(value), text);
    }
};

QTEST_GUILESS_MAIN(tst_VariantToString)
#include "tst_VariantToString.moc"
