#include "update/UpdateScheduler.h"

#include "LogCapture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace bvo::osmero;
using Outcome = UpdateScheduler::Outcome;

namespace {

// Ends when it is let go, or when it is aborted unless it is deaf.
class Gated : public UpdateOperation
{
public:
    explicit Gated(Type type = PatchResources, bool deaf = false) : UpdateOperation(nullptr, type), m_deaf(deaf) {}

    void abort() override
    {
        if (!m_deaf)
            letGo.release();
    }

    QAtomicInt began{0};
    QSemaphore letGo;

protected:
    bool doExecute() override
    {
        began.storeRelease(1);
        letGo.tryAcquire(1, 20000);
        return true;
    }

private:
    const bool m_deaf;
};

// The run the scheduler drives: a list of operations handed out at the
// next tick, and a record of what the scheduler told it.
class Run : public UpdateScheduler::Run
{
public:
    bool prepareTick() override { return tickPrepared; }
    QList<UpdateOperationPtr> takeRunnable(bool) override
    {
        const QList<UpdateOperationPtr> runnable = waiting;
        waiting.clear();
        return runnable;
    }
    void operationEnded(UpdateOperation* operation) override
    {
        ended << operation;
        if (onEnded)
            onEnded(operation);
    }
    bool concludeRun(Outcome outcome) override
    {
        outcomes << outcome;
        if (!goOnWith || outcomes.size() > 1)
            return true;
        add(goOnWith);
        return false;
    }

    UpdateOperation* add(UpdateOperation* operation)
    {
        waiting << UpdateOperationPtr(operation, &QObject::deleteLater);
        return operation;
    }

    bool tickPrepared = true;
    // Queued at the first conclusion, which then lets the run go on.
    UpdateOperation* goOnWith = nullptr;
    QList<UpdateOperationPtr> waiting;
    QList<UpdateOperation*> ended;
    QList<Outcome> outcomes;
    std::function<void(UpdateOperation*)> onEnded;
};

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_UpdateScheduler : public QObject
{
    Q_OBJECT

private slots:
    void oneEndWhateverEndsTheRun_data();
    void oneEndWhateverEndsTheRun();
    void operationsEndingWhileAnEndIsHandled();
    void runThatGoesOn();
    void idleActionsWaitForTheLastOperation();
};

void tst_UpdateScheduler::oneEndWhateverEndsTheRun_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("nothing left to run") << Outcome::Completed;
    QTest::newRow("a tick that cannot go on") << Outcome::Failed;
    QTest::newRow("interrupted") << Outcome::Stopped;
}

// However the run ends, the run is concluded once, with no operation left
// running, and finished() comes once.
void tst_UpdateScheduler::oneEndWhateverEndsTheRun()
{
    QFETCH(Outcome, outcome);
    Run run;
    UpdateScheduler scheduler(&run);
    scheduler.setDownloadThreads(2);
    QSignalSpy finished(&scheduler, &UpdateScheduler::finished);
    auto* operation = static_cast<Gated*>(run.add(new Gated));
    scheduler.beginRun();
    scheduler.startTicks();
    QTRY_VERIFY_WITH_TIMEOUT(operation->began.loadAcquire(), 10000);

    if (outcome == Outcome::Stopped) {
        scheduler.endRun(Outcome::Stopped);
    } else {
        run.tickPrepared = outcome != Outcome::Failed;
        if (outcome == Outcome::Failed)
            scheduler.wake();
        else
            operation->letGo.release();
        QVERIFY(finished.wait(10000));
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(run.outcomes, QList<Outcome>{outcome});
    QVERIFY(scheduler.isIdle());
    QVERIFY(!scheduler.isRunning());
    QCOMPARE(run.ended, QList<UpdateOperation*>{operation});

    scheduler.endRun(Outcome::Stopped);
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(run.outcomes.size(), 1);
}

// The first end turns an event loop in which the two others arrive: each
// leaves the running operations as itself, and the run completes.
void tst_UpdateScheduler::operationsEndingWhileAnEndIsHandled()
{
    Run run;
    UpdateScheduler scheduler(&run);
    scheduler.setDownloadThreads(3);
    QSignalSpy finished(&scheduler, &UpdateScheduler::finished);
    QList<Gated*> operations;
    for (int i = 0; i < 3; ++i)
        operations << static_cast<Gated*>(run.add(new Gated));
    run.onEnded = [&](UpdateOperation* operation) {
        if (operation != operations.first())
            return;
        operations.at(1)->letGo.release();
        operations.at(2)->letGo.release();
        QEventLoop loop;
        QElapsedTimer waited;
        waited.start();
        while (run.ended.size() < 3 && waited.elapsed() < 10000)
            loop.processEvents(QEventLoop::AllEvents, 10);
        QVERIFY2(scheduler.operations().size() == 1, "the two others have left, this one is still there");
        QCOMPARE(scheduler.operations().first().data(), operation);
    };
    scheduler.beginRun();
    scheduler.startTicks();
    QTRY_VERIFY_WITH_TIMEOUT(operations.at(0)->began.loadAcquire() && operations.at(1)->began.loadAcquire()
                                 && operations.at(2)->began.loadAcquire(),
                             10000);
    operations.first()->letGo.release();

    QVERIFY(finished.wait(10000));
    QCOMPARE(run.ended.size(), 3);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Completed});
    QCOMPARE(scheduler.finishedCount(), 3);
    QCOMPARE(scheduler.stats(UpdateOperation::PatchResources).finished, 3);
    QCOMPARE(scheduler.stats(UpdateOperation::PatchResources).running, 0);
}

// A run concluded as complete may queue more work and go on: it ends at
// the next completion.
void tst_UpdateScheduler::runThatGoesOn()
{
    Run run;
    auto* more = new Gated(UpdateOperation::AddFile);
    more->letGo.release();
    run.goOnWith = more;
    UpdateScheduler scheduler(&run);
    QSignalSpy finished(&scheduler, &UpdateScheduler::finished);
    int started = 0;
    connect(&scheduler, &UpdateScheduler::operationStarted, this, [&started] { ++started; });
    scheduler.beginRun();
    scheduler.startTicks();

    QVERIFY(finished.wait(10000));
    QCOMPARE(run.outcomes, (QList<Outcome>{Outcome::Completed, Outcome::Completed}));
    QCOMPARE(started, 1);
    QCOMPARE(run.ended, QList<UpdateOperation*>{more});
}

// An operation that ignores its abort outlives the end of the run; what
// waits for the idle scheduler runs once it has ended, in order.
void tst_UpdateScheduler::idleActionsWaitForTheLastOperation()
{
    Run run;
    UpdateScheduler scheduler(&run);
    auto* deaf = static_cast<Gated*>(run.add(new Gated(UpdateOperation::Script, true)));
    scheduler.beginRun();
    scheduler.startTicks();
    QTRY_VERIFY_WITH_TIMEOUT(deaf->began.loadAcquire(), 10000);

    QStringList done;
    scheduler.endRun(Outcome::Stopped);
    QVERIFY(!scheduler.isIdle());
    scheduler.whenIdle([&done] { done << QStringLiteral("release"); });
    scheduler.whenIdle([&done] { done << QStringLiteral("delete"); });
    QTest::qWait(100);
    QVERIFY(done.isEmpty());

    deaf->letGo.release();
    QTRY_COMPARE_WITH_TIMEOUT(done, (QStringList{QStringLiteral("release"), QStringLiteral("delete")}), 10000);
    scheduler.whenIdle([&done] { done << QStringLiteral("now"); });
    QCOMPARE(done.last(), QStringLiteral("now"));
}

QTEST_GUILESS_MAIN(tst_UpdateScheduler)
#include "tst_UpdateScheduler.moc"
