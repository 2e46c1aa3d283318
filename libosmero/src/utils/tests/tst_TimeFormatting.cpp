/*
 * Checks the text form of a number of seconds, in which hours and days appear only once the value
 * reaches them.
 */
#include <bvo/osmero/utils/TimeFormatting.h>

#include <QtTest>

class tst_TimeFormatting : public QObject
{
    Q_OBJECT

private slots:
    void secondsToDHMS_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0u << "00:00";
        QTest::newRow("under a minute") << 59u << "00:59";
        QTest::newRow("one hour") << 3600u << "01:00:00";
        QTest::newRow("last second of a day") << 86399u << "23:59:59";
        QTest::newRow("one day") << 86400u << "1d00:00:00";
        // 86400 + 3600 + 60 + 1 seconds.
        QTest::newRow("one of each") << 90061u << "1d01:01:01";
        // The largest quint32: 49710 days take 4294944000 seconds, and the remaining 23295 are 6
        // hours, 28 minutes and 15 seconds.
        QTest::newRow("largest") << 4294967295u << "49710d06:28:15";
    }

    void secondsToDHMS()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, expected);
        QCOMPARE(bvo::osmero::bv_seconds_to_DHMS(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(tst_TimeFormatting)
#include "tst_TimeFormatting.moc"
