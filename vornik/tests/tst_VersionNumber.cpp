/*
 * Checks how version numbers are parsed, compared, hashed, resized, streamed and logged. The
 * parsing and stream tests inspect results through toString() and isNull(), because equality
 * ignores trailing zeros and does not separate null from malformed text. The stream tests also
 * compare exact bytes, so a change of the stored form shows up even when writing and reading still
 * agree with each other.
 */
#include <vornik/DataStream.h>
#include <vornik/VersionNumber.h>

#include "LogCapture.h"

#include <QMap>
#include <QtTest>

using bvo::DataStream;
using bvo::VersionNumber;

class tst_VersionNumber : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data()
    {
        // Empty text is null, malformed text is neither valid nor null. Both give an empty
        // toString(), so it takes the two flags to tell them apart.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("string");
        QTest::newRow("two parts") << "1.9" << true << false << "1.9";
        // Parts are read as decimal numbers: 01 becomes 1 and 010 becomes 10.
        QTest::newRow("leading zeros") << "01.010" << true << false << "1.10";
        QTest::newRow("blanks") << " 2.3.4 " << true << false << "2.3.4";
        QTest::newRow("single") << "7" << true << false << "7";
        QTest::newRow("empty") << "" << false << true << "";
        QTest::newRow("letter") << "1.2b" << false << false << "";
        QTest::newRow("double dot") << "1..2" << false << false << "";
        QTest::newRow("leading dot") << ".1" << false << false << "";
        QTest::newRow("negative") << "-1.0" << false << false << "";
        // This part would fit in a signed 64-bit integer, so the limit is tighter than that type's
        // overflow. The 13-digit part in ordering_data() is still accepted.
        QTest::newRow("too long component") << "1.1234567890123456789" << false << false << "";
    }

    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, null);
        QFETCH(QString, string);
        const VersionNumber version(text);
        QCOMPARE(version.isValid(), valid);
        QCOMPARE(version.isNull(), null);
        QCOMPARE(version.toString(), string);
    }

    void fromNumbers()
    {
        // 2.3 has no exact binary form, yet must print without stray digits. The double 1.0 keeps
        // two parts, while the integer 0 gives one.
        QCOMPARE(VersionNumber(2.3).toString(), QStringLiteral("2.3"));
        QCOMPARE(VersionNumber(1.0).toString(), QStringLiteral("1.0"));
        QCOMPARE(VersionNumber(0.1).toString(), QStringLiteral("0.1"));
        QCOMPARE(VersionNumber(0).toString(), QStringLiteral("0"));
        QVERIFY(!VersionNumber(-1).isValid());
        QVERIFY(!VersionNumber(-0.5).isValid());
        QVERIFY(VersionNumber().isNull());
        QVERIFY(!VersionNumber().isValid());
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        // Parts compare as numbers, 9 < 10; as plain text "1.9" would sort after "1.10".
        QTest::newRow("1.9 < 1.10") << "1.9" << "1.10";
        QTest::newRow("shorter is lower") << "1.2" << "1.2.1";
        QTest::newRow("major wins") << "1.99.99" << "2.0";
        QTest::newRow("invalid below all") << "abc" << "0";
        QTest::newRow("null below all") << "" << "0.0.1";
        // Both second parts exceed 32 bits (at most 4294967295), so narrower storage would break
        // this order.
        QTest::newRow("big components") << "1.999999999999" << "1.1000000000000";
    }

    void ordering()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const VersionNumber a(lower), b(higher);
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a != b);
        QVERIFY(!(b < a));
        QCOMPARE(a.compare(b), -1);
        QCOMPARE(b.compare(a), 1);
    }

    void equalityByValue()
    {
        // Missing parts count as zero, so versions with different toString() results can be equal.
        QCOMPARE(VersionNumber("1.0"), VersionNumber("1"));
        QCOMPARE(VersionNumber("1.0.0"), VersionNumber(1.0));
        // Equal values must hash alike, or lookups in a QHash would miss them.
        QCOMPARE(qHash(VersionNumber("1.0.0")), qHash(VersionNumber(1)));
        QCOMPARE(VersionNumber("x"), VersionNumber());
        QVERIFY(VersionNumber(1.0) <= VersionNumber("2.3") && VersionNumber("2.3") <= VersionNumber(2.3));
        QVERIFY(VersionNumber("2.4") > VersionNumber(2.3));
    }

    void sortsAsMapKey()
    {
        QMap<VersionNumber, int> map;
        map.insert(VersionNumber("1.10"), 3);
        map.insert(VersionNumber("1.9"), 2);
        map.insert(VersionNumber("1.2"), 1);
        QCOMPARE(map.values(), (QList<int>{1, 2, 3}));
    }

    void setDigits()
    {
        VersionNumber v("1.2");
        // Growing pads with zeros and shrinking drops parts from the end: 1.2 becomes 1.2.0, then
        // 1.
        v.setDigits(3);
        QCOMPARE(v.toString(), QStringLiteral("1.2.0"));
        v.setDigits(1);
        QCOMPARE(v.toString(), QStringLiteral("1"));
        VersionNumber invalid("z");
        invalid.setDigits(2);
        QVERIFY(!invalid.isValid());
    }

    void streamRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // A 16-bit big-endian byte count comes first, then the text: 0003, then 32 2e 30 for
        // "2.0".
        QTest::newRow("2.0") << "2.0" << QByteArray::fromHex("0003322e30");
        QTest::newRow("1.10") << "1.10" << QByteArray::fromHex("0004312e3130");
        QTest::newRow("null") << "" << QByteArray::fromHex("0000");
    }

    void streamRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QByteArray written;
        DataStream out(&written, QIODevice::WriteOnly);
        out << VersionNumber(text);
        QCOMPARE(written, bytes);

        DataStream in(written);
        // Starts from a different value, so a read that leaves its target alone is noticed, above
        // all in the null row.
        VersionNumber read("9.9");
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        // Compares text because == would also accept "2" for "2.0".
        QCOMPARE(read.toString(), VersionNumber(text).toString());
        QCOMPARE(read.isNull(), VersionNumber(text).isNull());
    }

    void chainsWithOtherFields()
    {
        QByteArray written;
        DataStream out(&written, QIODevice::WriteOnly);
        out << qint32(6) << VersionNumber("1.10") << qint8(1);
        QCOMPARE(written, QByteArray::fromHex("00000006" "0004312e3130" "01"));
        DataStream in(written);
        qint32 flags = 0;
        VersionNumber version;
        qint8 method = 0;
        in >> flags >> version >> method;
        QCOMPARE(version, VersionNumber("1.10"));
        QCOMPARE(method, qint8(1));
    }

    void truncatedStreamGivesNull()
    {
        // The count announces 4 bytes but only "1." follows. The target must become null, keeping
        // neither 9.9 nor the partial text.
        DataStream in(QByteArray::fromHex("0004312e"));
        VersionNumber read("9.9");
        in >> read;
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
        QVERIFY(read.isNull());
    }

    void metaTypeAndLogForm()
    {
        const QVariant value = QVariant::fromValue(VersionNumber("3.4"));
        QCOMPARE(QMetaType::type("bvo::VersionNumber"), qMetaTypeId<VersionNumber>());
        QCOMPARE(value.value<VersionNumber>().toString(), QStringLiteral("3.4"));

        LogCapture capture;
        bvLog(0) << "Remote version" << VersionNumber("1.10") << "install";
        // The log shows a word here, although toString() of an invalid version is empty.
        bvLog(0) << VersionNumber("b");
        QCOMPARE(capture.messages(0), (QStringList{"Remote version 1.10 install", "invalid"}));
    }
};

// Starts a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_VersionNumber)
#include "tst_VersionNumber.moc"
