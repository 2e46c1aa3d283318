#include <vornik/LogBound.h>
#include <vornik/Logger.h>

#include "LogCapture.h"

#include <QtTest>

#include <thread>

using bvo::LogBound;

class tst_LogBound : public QObject
{
    Q_OBJECT

private slots:
    void linesCutAndCounted_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("logged");
        const QString cut = "cut";
        const QString longLine(LogBound::LineLength + 1, 'x');
        const QString shortened = QString(LogBound::LineLength, 'x') + "... (513 characters)";
        QTest::newRow("short lines within the bound") << QStringList{"a", "bb"} << QStringList{"a", "bb"};
        QTest::newRow("a long line cut short") << QStringList{longLine} << QStringList{shortened};
        QTest::newRow("the line that passes the bound, then nothing")
            << QStringList{QString(600, 'y'), QString(500, 'z'), "after"}
            << QStringList{QString(LogBound::LineLength, 'y') + "... (600 characters)", cut};
        QTest::newRow("exactly the bound, then the cut line")
            << QStringList{QString(500, 'a'), QString(500, 'b'), QString(24, 'c'), "d", "e"}
            << QStringList{QString(500, 'a'), QString(500, 'b'), QString(24, 'c'), cut};
    }

    // Under a bound of 1024 characters, each line is cut to LineLength and
    // counts; the line that would pass the bound becomes the cut line, at
    // level 4, and nothing follows it.
    void linesCutAndCounted()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, logged);
        LogCapture log;
        LogBound bound(1024, "cut");
        {
            const LogBound::Scope scope(&bound);
            for (const QString& line : lines)
                BV_LOG(2, line);
        }
        QCOMPARE(log.messages(), logged);
        if (logged.last() == "cut")
            QCOMPARE(log.messages(4), QStringList{"cut"});
        BV_LOG(2, QString(600, 'w'));
        QCOMPARE(log.messages().last(), QString(600, 'w'));
    }

    // An outsider's own text counts whole; where it passes the bound, what
    // fits is taken, and the cut line comes once.
    void wholeTextCounted()
    {
        LogCapture log;
        LogBound bound(10, "cut");
        QCOMPARE(bound.takeWhole(4), 4);
        QCOMPARE(bound.takeWhole(8), 6);
        bound.cut();
        bound.cut();
        QCOMPARE(bound.takeWhole(1), 0);
        QCOMPARE(bound.left(), 0);
        QCOMPARE(log.messages(), QStringList{"cut"});
    }

    // A scope of no bound lifts it until it goes; a bound holds on its
    // own thread only.
    void scopesNestAndStayOnTheirThread()
    {
        LogCapture log;
        LogBound bound(1024, "cut");
        const LogBound::Scope scope(&bound);
        {
            const LogBound::Scope none(nullptr);
            QCOMPARE(LogBound::current(), nullptr);
            BV_LOG(2, QString(2000, 'a'));
        }
        QCOMPARE(LogBound::current(), &bound);
        std::thread other([] { BV_LOG(2, QString(2000, 'b')); });
        other.join();
        BV_LOG(2, QString(2000, 'c'));
        QCOMPARE(log.messages(), (QStringList{QString(2000, 'a'), QString(2000, 'b'),
                                              QString(LogBound::LineLength, 'c') + "... (2000 characters)"}));
    }
};

QTEST_GUILESS_MAIN(tst_LogBound)
#include "tst_LogBound.moc"
