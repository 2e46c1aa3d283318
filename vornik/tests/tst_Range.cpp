#include <vornik/RangeList.h>

#include "LogCapture.h"

#include <QtTest>

using bvo::Range;
using bvo::RangeList;

class tst_Range : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<quint64>("expectedFirst");
        QTest::addColumn<quint64>("expectedLast");
        QTest::addColumn<bool>("warns");
        QTest::newRow("ordered") << quint64(3) << quint64(5) << quint64(3) << quint64(5) << false;
        QTest::newRow("one value") << quint64(7) << quint64(7) << quint64(7) << quint64(7) << false;
        QTest::newRow("swapped") << quint64(5) << quint64(3) << quint64(3) << quint64(5) << true;
        QTest::newRow("beyond 4 GiB") << quint64(1) << quint64(5000000000) << quint64(1) << quint64(5000000000) << false;
    }

    void bounds()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(quint64, expectedFirst);
        QFETCH(quint64, expectedLast);
        QFETCH(bool, warns);
        LogCapture capture;
        const Range<quint64> range(first, last);
        QCOMPARE(range.first(), expectedFirst);
        QCOMPARE(range.last(), expectedLast);
        QCOMPARE(range.size(), expectedLast - expectedFirst + 1);
        const QString warning = QStringLiteral("Setting a range where the lower bound is smaller than the upper");
        QCOMPARE(capture.messages(4), warns ? QStringList{warning} : QStringList());
    }

    void listKeepsOrder()
    {
        RangeList<quint64> ranges{{200, 299}, {0, 99}};
        ranges.append(Range<quint64>(400, 499));
        QCOMPARE(ranges.size(), 3);
        QCOMPARE(ranges.at(0), Range<quint64>(200, 299));
        QCOMPARE(ranges.at(1), Range<quint64>(0, 99));
        QCOMPARE(ranges.last().size(), quint64(100));
        QVERIFY(RangeList<quint64>().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Range)
#include "tst_Range.moc"
