/*
 * Checks a CRC-32 in one call, in pieces, and in its conversion to and from hexadecimal text. One
 * table carries a number and its spelling through computing, printing and parsing; the other holds
 * texts that fromString accepts or refuses.
 */
#include <vornik/HashCrc32.h>

#include <QtTest>

using bvo::HashCrc32;

class tst_HashCrc32 : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<QString>("text");
        QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926u << "cbf43926";
        // No bytes give 0, and the text still has all eight digits.
        QTest::newRow("empty") << QByteArray() << 0u << "00000000";
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8Du << "d202ef8d";
    }

    void knownValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        QFETCH(QString, text);
        QCOMPARE(HashCrc32::crc(data), crc);
        QCOMPARE(HashCrc32::toHexaString(crc), text);
        bool ok = false;
        QCOMPARE(HashCrc32::fromString(text, &ok), crc);
        QVERIFY(ok);
    }

    void incrementalEqualsOneShot()
    {
        HashCrc32 hash;
        hash.update(QByteArray("1234"));
        // Both overloads continue one running sum, so the two pieces must end at the check value
        // of "123456789".
        hash.update("56789", 5);
        QCOMPARE(hash.crc(), 0xCBF43926u);
        QCOMPARE(hash.toHexaString(), QStringLiteral("cbf43926"));
        hash.reset();
        QCOMPARE(hash.crc(), 0u);
    }

    void textForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("value");
        QTest::newRow("uppercase") << "CBF43926" << true << 0xCBF43926u;
        QTest::newRow("short") << "abcd" << true << 0xABCDu;
        QTest::newRow("blanks") << " 0000abcd\n" << true << 0xABCDu;
        // Cutting this down to 32 bits would give cbf43926; the row demands a refusal and 0
        // instead.
        QTest::newRow("nine digits") << "1cbf43926" << false << 0u;
        QTest::newRow("prefix") << "0xabcd" << false << 0u;
        QTest::newRow("sign") << "-1" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("not hex") << "xyz" << false << 0u;
    }

    void textForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint32, value);
        // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
        bool parsed = !ok;
        QCOMPARE(HashCrc32::fromString(text, &parsed), value);
        QCOMPARE(parsed, ok);
    }
};

QTEST_GUILESS_MAIN(tst_HashCrc32)
#include "tst_HashCrc32.moc"
