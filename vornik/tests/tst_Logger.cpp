#include <vornik/Logger.h>

#include "LogCapture.h"

#include <QtTest>

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void streamJoinsItemsWithSpaces_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("format line") << QStringLiteral("Format  ( 3 ) Not supported");
    }

    void streamJoinsItemsWithSpaces()
    {
        QFETCH(QString, expected);
        LogCapture capture;
        bvLog(5) << "Format " << "(" << 3 << ")" << "Not supported";
        QCOMPARE(capture.messages(5), QStringList{expected});
    }

    void recordKeepsSourceAndLevel()
    {
        LogCapture capture;
        BV_LOG(4, QStringLiteral("warning text"));
        const auto records = capture.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, 4);
        QVERIFY(records.first().file.endsWith(QStringLiteral("tst_Logger.cpp")));
        QVERIFY(records.first().line > 0);
    }

    void outputsFilterByTheirLevel()
    {
        LogCapture capture;
        BV_LOG(0, QStringLiteral("trace"));
        BV_LOG(7, QStringLiteral("script"));
        QCOMPARE(capture.messages().size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
