#include <vornik/DefaultLogFormatter.h>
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

    void formatterKeepsPlaceholdersOfTheMessage()
    {
        bvo::LogRecord record;
        record.message = QStringLiteral("100%2 done");
        record.file = QStringLiteral("a.cpp");
        record.function = QStringLiteral("f");
        record.line = 42;
        record.level = 3;
        record.time = QDateTime::currentDateTime();
        const QString line = bvo::DefaultLogFormatter().format(record);
        QVERIFY2(line.endsWith(QStringLiteral("[3] 100%2 done (f a.cpp:42)")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
