/*
 * Checks the two steps that lead to a support code. record() joins version, architecture, serial,
 * time and login into a text whose fields each end in a semicolon, and scramble() combines such a
 * text with a key and returns hex digits. Both are compared with fixed results, so a change of
 * format shows up here. The two steps are tested apart: the records given to scramble() are
 * written out by hand.
 */
#include "SupportCode.h"

#include <QtTest>

// The expected codes were worked out apart from this code, byte by byte.
class tst_SupportCode : public QObject
{
    Q_OBJECT

private slots:
    void record_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<quint64>("time");
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("every field") << QByteArray("ef31b5ac3c3cdb71f5eb8bb5da82a369") << quint64(1765780000)
                                     << QByteArray("player")
                                     << QByteArray("1;10.4.11;x64;ef31b5ac3c3cdb71f5eb8bb5da82a369;1765780000;player;");
        // Unknown values are not left out: "(null)" is passed through as it stands and a time of 0
        // is written as "0", which keeps the number of fields constant.
        QTest::newRow("nothing known") << QByteArray("(null)") << quint64(0) << QByteArray("(null)")
                                       << QByteArray("1;10.4.11;x64;(null);0;(null);");
        // 4294967296 is 2^32 and would turn into 0 if the time were cut to 32 bits.
        QTest::newRow("time past 32 bits, UTF-8 login")
            << QByteArray("(null)") << quint64(4294967296) << QByteArray("é")
            << QByteArray("1;10.4.11;x64;(null);4294967296;é;");
        // 2^64 - 1; passing through a signed 64-bit number would print -1.
        QTest::newRow("largest time") << QByteArray("S") << std::numeric_limits<quint64>::max() << QByteArray("u")
                                      << QByteArray("1;10.4.11;x64;S;18446744073709551615;u;");
    }

    void record()
    {
        QFETCH(QByteArray, serial);
        QFETCH(quint64, time);
        QFETCH(QByteArray, login);
        QFETCH(QByteArray, expected);
        QCOMPARE(SupportCode::record({10, 4, 11}, "x64", serial, time, login), expected);
    }

    // Each byte is XORed with the key byte at its position and written as two hex digits, or as
    // "ffffff" and two digits when the result is 0x80 or more. The first key is split into two
    // literals because "\xab1abcdef" would be read as one long hex escape.
    void scramble_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("code");
        // '1' ^ 0xab = 0x9a, ';' ^ '1' = 0x0a, 'T' ^ 0xab = 0xff, ';' ^ 0xab = 0x90.
        QTest::newRow("bytes 0x9a, 0x0a and 0xff")
            << QByteArray("1;10.4.11;x64;SER;T;user;") << QByteArray("\xab" "1abcdefg")
            << "ffffff9a0a50524d504b5756ffffff90495756583720345cffffffff0a141106165e";
        // A lower-case key and a login in UTF-8: 0xa9 ^ '3' = 0x9a.
        QTest::newRow("UTF-8 login") << QByteArray("1;10.4.11;x64;SER;1234;é;") << QByteArray("q7m2x93k4")
                                     << "400c5c02560d1d5a054a4f5b06436a76390f40055e0643fffffffaffffff9a50";
        // The key has 9 bytes and the record 28, so the tenth byte meets the first key byte again:
        // '6' ^ 'c' = 0x36 ^ 0x63 = 0x55.
        QTest::newRow("key repeated over the record")
            << QByteArray("1;6.1.0;x64;(null);0;(null);") << QByteArray("changeme1")
            << "52535740564b5d5e49555c5a46091001091858585a46091001091858";
        // A zero result still yields two digits and does not end the text.
        QTest::newRow("byte equal to the key byte") << QByteArray("a") << QByteArray("a") << "00";
        QTest::newRow("empty record") << QByteArray() << QByteArray("changeme1") << "";
        QTest::newRow("empty key") << QByteArray("1;") << QByteArray() << "";
    }

    void scramble()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, key);
        QFETCH(QString, code);
        QCOMPARE(SupportCode::scramble(record, key), code);
    }
};

QTEST_APPLESS_MAIN(tst_SupportCode)
#include "tst_SupportCode.moc"
