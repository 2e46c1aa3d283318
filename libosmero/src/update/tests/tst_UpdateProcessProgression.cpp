/*
 * Checks the arithmetic that turns operations' unit and byte counters into totals, progress, speed
 * and time left. Each test builds its own estimator and feeds it operations whose counters are set
 * by hand, handing them over with update() or ended(). The tests call the estimator's updateEta
 * themselves, and the expected values count each such call as 300 ms, whatever time really passed.
 * Order therefore matters: a report made before a tick belongs to that tick's period. The id -1
 * asks for the whole update, other ids for one group, and an estimate of -1 means there is none.
 */
#include "update/UpdateProcessProgression.h"

#include "update/UpdateGroup.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

// Stands in for real work: no test here runs it, only its id, group, type and counters are read.
class ReportingOperation : public UpdateOperation
{
public:
    // The default type is a fetching one, whose units weigh 1, so tests that name no type can add
    // units up as they are.
    ReportingOperation(int id, int group, Type type = PackContent) : UpdateOperation(nullptr, type)
    {
        setId(id);
        setUpdateGroup(group);
    }
    // Counters are running totals, not increments: reporting 40 and then 100 means 100 units done,
    // not 140.
    void report(quint64 totalUnits, quint64 currentUnits, quint64 totalSize, quint64 currentSize)
    {
        setProgress({totalUnits, currentUnits, totalSize, currentSize});
    }

protected:
    bool doExecute() override { return true; }
};

void tick(UpdateProcessProgression& progression)
{
    // The slot is called by name, so the check fails if no such invokable method exists. The
    // direct connection runs it before the call returns, and the queries that follow see its
    // result.
    QVERIFY(QMetaObject::invokeMethod(&progression, "updateEta", Qt::DirectConnection));
}

} // namespace

// QTest calls the private slots in the order of their declaration; a slot ending in _data only
// fills the rows for the test of the same name.
class tst_UpdateProcessProgression : public QObject
{
    Q_OBJECT

private slots:
    void nothingBeforeATick();
    void estimateFromProgress();
    void ticksWithoutProgressLengthenThePeriod();
    void noEstimateWhenAllIsDone();
    void operationMovesToAnotherGroup();
    void generatedOperationsWithoutProgressAreForgotten();
    void endedOperationsKeepTheirWork();
    void currentPastTotalRaisesTheTotal();
    void smoothProgressBeforeAnEstimate();
    void reportOfTheUpdateAndItsGroups();
    void reportCountsBytesSinceTheLastTick();
    void placingFilesWeighsItsTime_data();
    void placingFilesWeighsItsTime();
};

void tst_UpdateProcessProgression::nothingBeforeATick()
{
    UpdateProcessProgression progression;
    ReportingOperation op(1, 2002);
    op.report(100, 50, 1000, 500);
    progression.update(&op);
    // Both overloads must take a null operation and leave the totals alone.
    progression.update(static_cast<UpdateOperation*>(nullptr));
    progression.update(UpdateOperationPtr());
    QCOMPARE(progression.totalUnits(-1), quint64(0));
    QCOMPARE(progression.progress(-1), 0.0);
    QCOMPARE(progression.eta(-1), -1.0);
    QCOMPARE(progression.eta(2002), -1.0);
    // The group's totals count at once, its current part at the next tick.
    QCOMPARE(progression.totalUnits(2002), quint64(100));
    QCOMPARE(progression.currentUnits(2002), quint64(0));
    // A group that no operation has named answers zero.
    QCOMPARE(progression.totalUnits(7), quint64(0));
}

void tst_UpdateProcessProgression::estimateFromProgress()
{
    UpdateProcessProgression progression;
    ReportingOperation a(1, 2001);
    ReportingOperation b(2, 2002);
    a.report(100, 25, 3000, 300);
    // Units without bytes: this operation weighs in the time left but adds nothing to the speed.
    b.report(300, 0, 0, 0);
    progression.update(&a);
    progression.update(&b);
    tick(progression);
    QCOMPARE(progression.totalUnits(-1), quint64(400));
    QCOMPARE(progression.currentUnits(-1), quint64(25));
    QCOMPARE(progression.progress(-1), 25.0 / 400.0);
    // 300 ms for 25 units: 375 units left take 4500 ms.
    QCOMPARE(progression.eta(-1), 4500.0);
    // The time left is split by each group's share of all units, not of those still to do: 100 of
    // 400 gives 1125 ms, although only 75 of the 375 remaining units are in this group.
    QCOMPARE(progression.eta(2001), 100.0 / 400.0 * 4500.0);
    QCOMPARE(progression.eta(2002), 300.0 / 400.0 * 4500.0);
    // 300 bytes in 300 ms.
    QCOMPARE(progression.speed(), 1000.0);
}

void tst_UpdateProcessProgression::ticksWithoutProgressLengthenThePeriod()
{
    UpdateProcessProgression progression;
    ReportingOperation op(1, 2001);
    op.report(100, 10, 0, 0);
    progression.update(&op);
    tick(progression);
    QCOMPARE(progression.eta(-1), 300.0 * 90 / 10);
    // Two idle ticks add 600 ms to the period that the next progress will close, while the
    // estimate itself stays put.
    tick(progression);
    tick(progression);
    // Ticks without progress leave the estimate as it was.
    QCOMPARE(progression.eta(-1), 2700.0);
    op.report(100, 20, 0, 0);
    progression.update(&op);
    tick(progression);
    // 300 + 900 ms for 20 units.
    QCOMPARE(progression.eta(-1), 1200.0 * 80 / 20);
}

void tst_UpdateProcessProgression::noEstimateWhenAllIsDone()
{
    UpdateProcessProgression progression;
    ReportingOperation op(1, 2001);
    op.report(100, 50, 0, 0);
    progression.update(&op);
    tick(progression);
    QVERIFY(progression.eta(-1) > 0);
    op.report(100, 100, 0, 0);
    progression.update(&op);
    tick(progression);
    // With no unit left the estimate becomes -1 again, not 0, so a caller cannot read it as a
    // duration.
    QCOMPARE(progression.progress(-1), 1.0);
    QCOMPARE(progression.eta(-1), -1.0);
}

void tst_UpdateProcessProgression::operationMovesToAnotherGroup()
{
    UpdateProcessProgression progression;
    ReportingOperation op(1, 2001);
    op.report(100, 40, 10, 4);
    progression.update(&op);
    // This tick books the 40 units under the first group, so the move has to take out current
    // units as well as totals.
    tick(progression);
    QCOMPARE(progression.currentUnits(2001), quint64(40));
    op.setUpdateGroup(2002);
    progression.update(&op);
    tick(progression);
    QCOMPARE(progression.totalUnits(2001), quint64(0));
    QCOMPARE(progression.currentUnits(2001), quint64(0));
    QCOMPARE(progression.totalSize(2001), quint64(0));
    QCOMPARE(progression.totalUnits(2002), quint64(100));
    QCOMPARE(progression.currentUnits(2002), quint64(40));
    // Moved, not counted twice: the whole stays at 100 units and does not grow to 200.
    QCOMPARE(progression.totalUnits(-1), quint64(100));
}

void tst_UpdateProcessProgression::generatedOperationsWithoutProgressAreForgotten()
{
    UpdateProcessProgression progression;
    ReportingOperation idle(1, 2001);
    ReportingOperation busy(2, 2001);
    idle.setAutomaticallyGenerated(true);
    busy.setAutomaticallyGenerated(true);
    idle.report(100, 0, 0, 0);
    busy.report(50, 10, 0, 0);
    progression.update(&idle);
    progression.update(&busy);
    // Called before any tick, so the 10 units of the busy operation must count as progress from
    // its report alone. The idle one, at 0, is dropped, which leaves 50 units rather than 150.
    progression.removeGeneratedOps();
    tick(progression);
    QCOMPARE(progression.totalUnits(2001), quint64(50));
    QCOMPARE(progression.currentUnits(2001), quint64(10));
}

// Forgotten once ended, an operation's work stays in the totals: its last
// report counts, and a rebuilt queue's generated operations do not take it
// out.
void tst_UpdateProcessProgression::endedOperationsKeepTheirWork()
{
    UpdateProcessProgression progression;
    ReportingOperation first(1, 2001);
    ReportingOperation generated(2, 2001);
    ReportingOperation running(3, 2001);
    generated.setAutomaticallyGenerated(true);
    first.report(100, 40, 10, 4);
    progression.update(&first);
    first.report(100, 100, 10, 10);
    // No update() comes between the last report and the end: ended() has to read the counters
    // itself, and the 100 replaces the 40 known so far.
    progression.ended(&first);
    generated.report(0, 0, 0, 0);
    // A generated operation that ends with empty counters adds nothing.
    progression.ended(&generated);
    running.report(50, 5, 20, 2);
    progression.update(&running);
    progression.removeGeneratedOps();
    tick(progression);
    // 100 ended and 50 running make 150 units, 100 + 5 of them done; the bytes are 10 + 20 and 10
    // + 2.
    QCOMPARE(progression.totalUnits(2001), quint64(150));
    QCOMPARE(progression.currentUnits(2001), quint64(105));
    QCOMPARE(progression.totalSize(2001), quint64(30));
    QCOMPARE(progression.currentSize(2001), quint64(12));

    running.report(50, 50, 20, 20);
    // The final report replaces the running operation's 5 units with 50: 105 - 5 + 50 = 150, all
    // of the group.
    progression.ended(&running);
    tick(progression);
    QCOMPARE(progression.currentUnits(2001), quint64(150));
    QCOMPARE(progression.progress(2001), 1.0);
}

void tst_UpdateProcessProgression::currentPastTotalRaisesTheTotal()
{
    UpdateProcessProgression progression;
    ReportingOperation op(1, 2001);
    op.report(10, 30, 5, 8);
    progression.update(&op);
    // The reported total stands until the tick applies the current part; then 30 done of 10 makes
    // the total 30, and progress stops at 1.
    QCOMPARE(progression.totalUnits(2001), quint64(10));
    tick(progression);
    QCOMPARE(progression.totalUnits(2001), quint64(30));
    QCOMPARE(progression.totalSize(2001), quint64(8));
    QCOMPARE(progression.progress(2001), 1.0);
}

void tst_UpdateProcessProgression::smoothProgressBeforeAnEstimate()
{
    UpdateProcessProgression progression;
    progression.start();
    // The wait keeps t clear of 1, where the formula divides by zero. At t = 20 it gives 20 / 19 /
    // 2, about 0.526; the 0.53 bound needs t above roughly 17.7.
    QTest::qWait(20);
    // No estimate (-1): t / (t - 1) / 2, just above one half.
    const double smooth = progression.progressSmooth(-1);
    QVERIFY2(smooth > 0.5 && smooth < 0.53, qPrintable(QString::number(smooth)));
}

// The whole update, then each numbered group with its label and mark; a
// group the queue has not numbered yet is left out.
void tst_UpdateProcessProgression::reportOfTheUpdateAndItsGroups()
{
    UpdateProcessProgression progression;
    ReportingOperation files(1, 2002);
    ReportingOperation declared(2, 3005);
    files.report(100, 50, 1000, 500);
    declared.report(300, 0, 3000, 0);
    progression.update(&files);
    progression.update(&declared);
    tick(progression);
    auto numbered = QSharedPointer<UpdateGroup>::create(5, QStringLiteral("High definition"));
    // This id ties the group to the operation declared with 3005; the 5 given at creation is not
    // what the report lists.
    numbered->setId(3005);
    numbered->setComplete(true);
    const auto unnumbered = QSharedPointer<UpdateGroup>::create(-2, QStringLiteral("Later"));

    // The speed is the caller's: the report passes on 1234 and does not work one out from the 500
    // bytes of the tick.
    const Progress report = progression.report(1234.0, {numbered, unnumbered});
    QCOMPARE(report.step(), OsmeroGlobalNS::Updating);
    QCOMPARE(report.speed(), 1234.0);
    QCOMPARE(report.totalUnits(-1), quint64(400));
    QCOMPARE(report.currentUnits(-1), quint64(50));
    QCOMPARE(report.totalSize(-1), quint64(4000));
    QCOMPARE(report.currentSize(-1), quint64(500));
    QCOMPARE(report.eta(-1), progression.eta(-1));
    // Group 2002 is not listed because it was not handed in, yet its 100 units are part of the 400
    // of the whole.
    QCOMPARE(report.ids(), QList<int>{3005});
    QCOMPARE(report.label(3005), QStringLiteral("High definition"));
    QVERIFY(report.completed(3005));
    QCOMPARE(report.totalUnits(3005), quint64(300));
    QCOMPARE(report.totalSize(3005), quint64(3000));
}

// Bytes fetched between two ticks count in the report at once: a fetch of
// several quick ranges that ends before the next tick shows every byte.
void tst_UpdateProcessProgression::reportCountsBytesSinceTheLastTick()
{
    UpdateProcessProgression progression;
    ReportingOperation first(1, 2001);
    ReportingOperation second(2, 2001);
    first.report(100, 40, 1000, 400);
    second.report(50, 0, 500, 0);
    progression.update(&first);
    progression.update(&second);
    // No tick has happened yet, and the 400 bytes already show.
    Progress report = progression.report(0.0, {});
    QCOMPARE(report.totalSize(-1), quint64(1500));
    QCOMPARE(report.currentSize(-1), quint64(400));

    tick(progression);
    first.report(100, 100, 1000, 1000);
    second.report(50, 50, 500, 500);
    progression.update(&first);
    // One operation is updated and the other ended, so both ways of handing over bytes are
    // covered: 1000 + 500.
    progression.ended(&second);
    report = progression.report(0.0, {});
    QCOMPARE(report.totalSize(-1), quint64(1500));
    QCOMPARE(report.currentSize(-1), quint64(1500));
    // The queries answer as of the last tick.
    QCOMPARE(progression.currentSize(-1), quint64(400));
}

void tst_UpdateProcessProgression::placingFilesWeighsItsTime_data()
{
    QTest::addColumn<quint64>("fetchUnits");
    QTest::addColumn<quint64>("placeUnits");
    // One tick each: "FETCHED PLACED" units since the last tick, then how
    // many such ticks.
    QTest::addColumn<QStringList>("ticks");
    // Time per placing unit divided by time per fetching unit, over the whole run. In the row
    // where placing speeds up, 1000 units fetched in 300 ms take 0.3 ms each and 2400 placed in
    // 12000 ms take 5 ms each: 5 / 0.3 = 50 / 3.
    QTest::addColumn<double>("weight");   // of a placing unit
    QTest::addColumn<double>("progress"); // of the whole update
    QTest::addColumn<double>("eta");      // ms
    // 250 units in 300 ms leave 750, hence 900 ms; with nothing to place the weight stays 1.
    QTest::newRow("fetching alone, as ever") << quint64(1000) << quint64(0) << QStringList{"250 0 1"} << 1.0 << 0.25
                                             << 900.0;
    // 0.6 ms a fetching unit, 30 ms a placing one: 100 placing units weigh
    // 5000, and the placing ends last.
    QTest::newRow("both in the same time, placing the slower")
        << quint64(1000) << quint64(100) << QStringList{"500 10 1"} << 50.0 << 1000.0 / 6000.0 << 2700.0;
    // The fetching pace covers only the two ticks in which it moved, 600 ms for 1000 units;
    // counting the third would lower the weight to 33.3. Done are 1000 + 30 * 50 units, and the 70
    // left to place take 30 ms each.
    QTest::newRow("every byte fetched, files still placed")
        << quint64(1000) << quint64(100) << QStringList{"500 10 2", "0 10 1"} << 50.0 << 2500.0 / 6000.0 << 2100.0;
    // 20 units a tick, then 100 once the fetching has ended: the time left
    // is the recent pace's (2600 units at 1/3 a ms), not the average's.
    QTest::newRow("placing speeds up once fetching ends")
        << quint64(1000) << quint64(5000) << QStringList{"1000 20 1", "0 20 19", "0 100 20"} << 50.0 / 3.0
        << (1000.0 + 2400.0 * 50.0 / 3.0) / (1000.0 + 5000.0 * 50.0 / 3.0) << 7800.0;
    // Without a placing pace the weight stays 1, and only the 500 units left to fetch, at 0.6 ms
    // each, give the time.
    QTest::newRow("no file placed yet: the fetching's time left")
        << quint64(1000) << quint64(100) << QStringList{"500 0 1"} << 1.0 << 500.0 / 1100.0 << 300.0;
    QTest::newRow("all done: no estimate") << quint64(100) << quint64(10) << QStringList{"100 10 1"} << 10.0
                                           << 1.0 << -1.0;
}

// Fetching and placing files run side by side at paces of their own: a
// placing unit weighs the fetching units of the same time, and the time
// left is that of the kind that ends last.
void tst_UpdateProcessProgression::placingFilesWeighsItsTime()
{
    QFETCH(quint64, fetchUnits);
    QFETCH(quint64, placeUnits);
    QFETCH(QStringList, ticks);
    QFETCH(double, weight);
    QFETCH(double, progress);
    QFETCH(double, eta);
    UpdateProcessProgression progression;
    ReportingOperation fetching(1, 2001, UpdateOperation::PackContent);
    // The type alone tells the estimator that these units are placed rather than fetched.
    ReportingOperation placing(2, 2002, UpdateOperation::AddFile);
    quint64 fetched = 0;
    quint64 placed = 0;
    for (const QString& step : ticks) {
        const QStringList f = step.split(QLatin1Char(' '));
        for (int i = 0; i < f.at(2).toInt(); ++i) {
            // The steps hold increments while the counters are cumulative, so they are summed
            // first.
            fetched += f.at(0).toULongLong();
            placed += f.at(1).toULongLong();
            fetching.report(fetchUnits, fetched, fetchUnits, fetched);
            placing.report(placeUnits, placed, 0, 0);
            progression.update(&fetching);
            progression.update(&placing);
            // One tick after both reports puts the two kinds in the same period, which their
            // weight depends on.
            tick(progression);
        }
    }
    QVERIFY2(qAbs(progression.placingWeight() - weight) < 1e-6 * weight, qPrintable(QString::number(progression.placingWeight())));
    // A looser, absolute tolerance leaves room for rounding: units are whole numbers, but 5000 *
    // 50 / 3 is not.
    QVERIFY2(qAbs(progression.progress(-1) - progress) < 1e-4, qPrintable(QString::number(progression.progress(-1))));
    // The bound uses the absolute value because the finished row expects -1, and a negative bound
    // could never be met.
    QVERIFY2(qAbs(progression.eta(-1) - eta) < 1e-6 * qAbs(eta), qPrintable(QString::number(progression.eta(-1))));
    // The groups share the weighted units.
    QCOMPARE(progression.totalUnits(2001) + progression.totalUnits(2002), progression.totalUnits(-1));
}

// Runs on a QCoreApplication, without a display. The moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_UpdateProcessProgression)
#include "tst_UpdateProcessProgression.moc"
