#include "update/UpdateScheduler.h"

#include "service/AbstractOsmeroServiceController.h"
#include "service/ElevatedOperations.h"
#include "update/UpdateProcessProgression.h"

#include "HangWatchdog.h"
#include "LogCapture.h"
#include <bvo/osmero/AbstractOsmeroServiceProvider.h>
#include <bvo/osmero/ElevatedOperationsManager.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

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

// Asks the run's answering object for a value and waits for it, as an
// operation asking for the update's modifications does; aborts do not
// reach it.
class Asking : public UpdateOperation
{
public:
    explicit Asking(QObject* answerer) : UpdateOperation(nullptr, Script), m_answerer(answerer) {}

    QAtomicInt began{0};
    QAtomicInt answer{0};

protected:
    bool doExecute() override
    {
        began.storeRelease(1);
        // The scheduler's thread is waiting for the pools by then.
        QThread::msleep(300);
        int value = 0;
        QMetaObject::invokeMethod(
            m_answerer, [] { return 42; }, Qt::BlockingQueuedConnection, &value);
        answer.storeRelease(value);
        return true;
    }

private:
    QObject* m_answerer;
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
    QObjectList answeringObjects() const override { return {const_cast<QObject*>(&answerer)}; }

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
    QObject answerer;
};

// The service behind the manager: it takes every operation and answers
// only once `answer` is set.
class SilentService : public AbstractOsmeroServiceController
{
public:
    bool execute(ElevatedOperation* operation) override
    {
        const int id = operation->id();
        sent << id;
        if (answer)
            QTimer::singleShot(0, this, [this, id] { emit operationFinished(id, true); });
        return true;
    }

    QList<int> sent;
    bool answer = false;
};

class SilentServiceProvider : public AbstractOsmeroServiceProvider
{
public:
    AbstractOsmeroServiceController* createController() override
    {
        controller = new SilentService;
        controller->answer = answer;
        return controller;
    }

    bool answer = false; // what its controllers start with
    QPointer<SilentService> controller; // the manager's
};

// What an elevated move saw on its worker; read once the worker has left.
struct MoveRecord
{
    QAtomicInt began{0};
    bool moved = true;
    QString failure;
};

// Moves a file through the elevated service, as an add-file operation of
// root's game does; given a `cue`, only once the cue is released.
class ElevatedMove : public UpdateOperation
{
public:
    ElevatedMove(ElevatedOperationsManager* manager, QSemaphore* cue, MoveRecord* record)
        : UpdateOperation(nullptr, AddFile), m_manager(manager), m_cue(cue), m_record(record)
    {
    }

protected:
    bool doExecute() override
    {
        m_record->began.storeRelease(1);
        if (m_cue && !m_cue->tryAcquire(1, 20000))
            return false;
        m_record->moved = m_manager->rename(QStringLiteral("/cache/a"), QStringLiteral("/game/a"), true, false);
        m_record->failure = m_manager->lastFailure();
        return m_record->moved;
    }

private:
    ElevatedOperationsManager* m_manager; // not owned
    QSemaphore* m_cue;                    // not owned
    MoveRecord* m_record;                 // not owned
};

// A run whose operations go through the elevated operations manager.
class ElevatedRun : public Run
{
public:
    ElevatedOperationsManager* elevatedOperations() const override { return manager; }

    ElevatedOperationsManager* manager = nullptr; // not owned
};

// Which operations exist and which a worker is in. Pointers are only
// compared, never followed: they may name freed operations.
class Census
{
public:
    void born(const UpdateOperation* operation) { locked([&] { m_alive.insert(operation); }); }
    void died(const UpdateOperation* operation)
    {
        locked([&] {
            m_alive.remove(operation);
            if (m_inside.contains(operation))
                ++m_freedWhileRunning;
        });
    }
    void entered(const UpdateOperation* operation) { locked([&] { m_inside.insert(operation); }); }
    void left(const UpdateOperation* operation) { locked([&] { m_inside.remove(operation); }); }
    // False, and counted, for an operation that no longer exists.
    bool reported(const UpdateOperation* operation)
    {
        bool alive = false;
        locked([&] {
            alive = m_alive.contains(operation);
            if (!alive)
                ++m_reportsOfFreed;
        });
        return alive;
    }
    int alive() const { return read([this] { return m_alive.size(); }); }
    int freedWhileRunning() const { return read([this] { return m_freedWhileRunning; }); }
    int reportsOfFreed() const { return read([this] { return m_reportsOfFreed; }); }

private:
    template <typename F>
    void locked(F f)
    {
        QMutexLocker lock(&m_mutex);
        f();
    }
    template <typename F>
    int read(F f) const
    {
        QMutexLocker lock(&m_mutex);
        return f();
    }

    mutable QMutex m_mutex;
    QSet<const UpdateOperation*> m_alive;
    QSet<const UpdateOperation*> m_inside;
    int m_freedWhileRunning = 0;
    int m_reportsOfFreed = 0;
};

// A tiny operation of one byte, like the add of a 1-byte file or the
// retrieval of its entry. Its progress reaches it on the process's thread,
// where it reports it, as a pack retrieval hears its downloader; with a
// `linger` its worker stays in it a while after its end was sent, as a
// worker descheduled inside the sending would.
class Tiny : public UpdateOperation
{
public:
    Tiny(Type type, Census* census, const QString& file = QString(), int lingerMs = 0)
        : UpdateOperation(nullptr, type), m_census(census), m_file(file), m_lingerMs(lingerMs)
    {
        setTotalSize(1);
        setTotalUnits(unitSize(1, 1));
        m_census->born(this);
    }
    ~Tiny() override { m_census->died(this); }

    void run() override
    {
        Census* census = m_census;
        const int lingerMs = m_lingerMs;
        census->entered(this);
        UpdateOperation::run();
        if (lingerMs > 0)
            QThread::msleep(ulong(lingerMs));
        else
            QThread::yieldCurrentThread();
        census->left(this);
    }

protected:
    bool doExecute() override
    {
        if (!m_file.isEmpty()) {
            QFile file(m_file);
            if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1)
                return false;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                setCurrentSize(1);
                setCurrentUnits(unitSize(1, 1));
                emit progressed(this);
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    Census* m_census; // not owned
    const QString m_file;
    const int m_lingerMs;
};

// A run of `count` tiny operations, freed as soon as nothing holds them
// (as the queue's generated operations are), downloads and local work in
// turn.
class TinyRun : public Run
{
public:
    TinyRun(Census* census, int count, const QString& directory = QString(), int lingerMs = 0)
    {
        for (int i = 0; i < count; ++i) {
            const QString file = directory.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(directory).arg(i);
            UpdateOperationPtr operation(
                new Tiny(i % 2 ? UpdateOperation::AddFile : UpdateOperation::PackContent, census, file, lingerMs));
            operation->setId(i + 1);
            operation->setUpdateGroup(2001);
            waiting << operation;
        }
    }
};

// Keeps the console to warnings while it lives: thousands of operations
// log two lines each.
class QuietConsole
{
public:
    QuietConsole() : m_level(bvo::Logger::instance().console()->minimumLevel())
    {
        bvo::Logger::instance().console()->setMinimumLevel(4);
    }
    ~QuietConsole() { bvo::Logger::instance().console()->setMinimumLevel(m_level); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    const int m_level;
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
    void waitsServeOnlyTheirOwnCalls_data();
    void waitsServeOnlyTheirOwnCalls();
    void elevatedRequestsFailAsTheWaitsBegin_data();
    void elevatedRequestsFailAsTheWaitsBegin();
    void operationOutlivesItsWorker();
    void manyTinyOperationsOnSeveralPools();
    void interruptionAmongManyTinyOperations();
    void progressOfTensOfThousandsOfOperations();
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

void tst_UpdateScheduler::waitsServeOnlyTheirOwnCalls_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("interruption") << false;
    QTest::newRow("destructor") << true;
}

// While the scheduler waits for its pools, an interruption's or its
// destructor's, it delivers what its operations wait for (the answering
// object's calls) and their ends, and nothing else of its thread: a call
// posted to another object and a due timer stand for the user's input.
void tst_UpdateScheduler::waitsServeOnlyTheirOwnCalls()
{
    QFETCH(bool, destroyed);
    Run run;
    auto scheduler = std::make_unique<UpdateScheduler>(&run);
    QSignalSpy finished(scheduler.get(), &UpdateScheduler::finished);
    auto* gated = static_cast<Gated*>(run.add(new Gated));
    auto* asking = static_cast<Asking*>(run.add(new Asking(&run.answerer)));
    scheduler->beginRun();
    scheduler->startTicks();
    QTRY_VERIFY_WITH_TIMEOUT(gated->began.loadAcquire() && asking->began.loadAcquire(), 10000);

    QObject bystander;
    bool called = false;
    bool timerFired = false;
    QMetaObject::invokeMethod(&bystander, [&called] { called = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &bystander, [&timerFired] { timerFired = true; });
    QElapsedTimer waited;
    waited.start();
    if (destroyed) {
        gated->letGo.release();
        scheduler.reset();
    } else {
        scheduler->endRun(Outcome::Stopped);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(run.ended.size(), 2);
        QVERIFY(scheduler->isIdle());
    }
    QVERIFY2(waited.elapsed() < 2500, "the operations end long before the abort's time is up");
    QCOMPARE(asking->answer.loadAcquire(), 42);
    QVERIFY2(!called && !timerFired, "nothing else was delivered while the pools were waited for");

    QCoreApplication::processEvents();
    QVERIFY(called && timerFired);
}

void tst_UpdateScheduler::elevatedRequestsFailAsTheWaitsBegin_data()
{
    QTest::addColumn<bool>("sent");      // the service has the request; else it is made during the wait
    QTest::addColumn<bool>("destroyed"); // the scheduler goes while the run goes on; else the run fails first
    QTest::newRow("sent, then the run fails") << true << false;
    QTest::newRow("sent, then the scheduler goes") << true << true;
    QTest::newRow("made while the failed run waits") << false << false;
    QTest::newRow("made while the scheduler's destructor waits") << false << true;
}

// An operation waits for the elevated service, whose answers only the
// scheduler's own thread reads (and whose requests only it takes), while
// that thread waits for the pools: a failed run's end, or the scheduler's
// destruction. The request fails at once, naming its operation, and the
// wait ends; it is never sent later, and the manager serves again once the
// wait is over.
void tst_UpdateScheduler::elevatedRequestsFailAsTheWaitsBegin()
{
    QFETCH(bool, sent);
    QFETCH(bool, destroyed);
    // First made, last gone: it watches the scheduler's destruction too.
    const HangWatchdog watchdog(QString::fromLatin1(QTest::currentDataTag()), 40000);
    SilentServiceProvider provider;
    ElevatedOperationsManager manager;
    manager.setProvider(&provider);
    ElevatedRun run;
    run.manager = &manager;
    QSemaphore cue;
    MoveRecord record;
    run.add(new ElevatedMove(&manager, sent ? nullptr : &cue, &record));
    auto scheduler = std::make_unique<UpdateScheduler>(&run);
    QSignalSpy finished(scheduler.get(), &UpdateScheduler::finished);
    scheduler->beginRun();
    scheduler->startTicks();
    QTRY_VERIFY_WITH_TIMEOUT(record.began.loadAcquire(), 10000);
    if (sent) {
        QTRY_VERIFY_WITH_TIMEOUT(provider.controller && provider.controller->sent.size() == 1, 10000);
    } else {
        // Delivered by the scheduler's wait, the first turn of this thread
        // from now on: the request is made while the thread waits.
        QMetaObject::invokeMethod(&run.answerer, [&cue] { cue.release(); }, Qt::QueuedConnection);
    }

    LogCapture log;
    QElapsedTimer waited;
    waited.start();
    if (!destroyed) {
        scheduler->endRun(Outcome::Failed);
        QCOMPARE(finished.count(), 1);
        QVERIFY2(scheduler->isIdle(), "the operation ended within the run's end");
    }
    scheduler.reset();
    QVERIFY2(waited.elapsed() < 2500, "the request failed at once, not when the abort's time was up");
    QCOMPARE(run.ended.size(), 1);
    QVERIFY(!record.moved);
    QCOMPARE(record.failure, QStringLiteral("Move /cache/a -> /game/a: the update ended before osmero-service answered"));
    QCOMPARE(log.count(QStringLiteral("1 elevated operation(s) failed: the update ended before osmero-service answered"),
                       4),
             sent ? 1 : 0);

    QCoreApplication::processEvents();
    QCOMPARE(provider.controller ? provider.controller->sent.size() : 0, sent ? 1 : 0);
    provider.answer = true;
    if (provider.controller)
        provider.controller->answer = true;
    QVERIFY2(manager.mkpath(QStringLiteral("/game/b")), "the manager serves again");
}

// The end of an operation reaches the scheduler while its worker may still
// be inside it: the scheduler keeps it until the worker has left.
void tst_UpdateScheduler::operationOutlivesItsWorker()
{
    Census census;
    {
        TinyRun run(&census, 6, QString(), 100);
        UpdateScheduler scheduler(&run);
        scheduler.setDownloadThreads(3);
        QSignalSpy finished(&scheduler, &UpdateScheduler::finished);
        scheduler.beginRun();
        scheduler.startTicks();
        QVERIFY(finished.wait(20000));
        QCOMPARE(run.ended.size(), 6);
    }
    QCOMPARE(census.freedWhileRunning(), 0);
    QCOMPARE(census.alive(), 0);
}

// Thousands of 1-byte operations on three schedulers at once, each with its
// own pools: every operation ends once, none is freed while a worker is in
// it, and no report names a freed one.
void tst_UpdateScheduler::manyTinyOperationsOnSeveralPools()
{
    constexpr int Schedulers = 3;
    constexpr int PerScheduler = 2000;
    const QuietConsole quiet;
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    Census census;
    {
        std::vector<std::unique_ptr<TinyRun>> runs;
        std::vector<std::unique_ptr<UpdateScheduler>> schedulers;
        int finished = 0;
        for (int i = 0; i < Schedulers; ++i) {
            const QString folder = directory.filePath(QString::number(i));
            QVERIFY(QDir().mkpath(folder));
            runs.emplace_back(new TinyRun(&census, PerScheduler, folder));
            schedulers.emplace_back(new UpdateScheduler(runs.back().get()));
            UpdateScheduler* scheduler = schedulers.back().get();
            scheduler->setDownloadThreads(3);
            connect(scheduler, &UpdateScheduler::operationProgressed, this,
                    [&census](UpdateOperation* operation) { census.reported(operation); });
            connect(scheduler, &UpdateScheduler::finished, this, [&finished] { ++finished; });
        }
        for (const auto& scheduler : schedulers) {
            scheduler->beginRun();
            scheduler->startTicks();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished, Schedulers, 60000);
        for (int i = 0; i < Schedulers; ++i) {
            QCOMPARE(runs.at(i)->ended.size(), PerScheduler);
            QCOMPARE(runs.at(i)->outcomes, QList<Outcome>{Outcome::Completed});
            QCOMPARE(schedulers.at(i)->finishedCount(), PerScheduler);
            QVERIFY(schedulers.at(i)->isIdle());
            QCOMPARE(QDir(directory.filePath(QString::number(i))).entryList(QDir::Files).size(), PerScheduler);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(census.freedWhileRunning(), 0);
    QCOMPARE(census.reportsOfFreed(), 0);
    QCOMPARE(census.alive(), 0);
}

// Stopped while thousands wait in the pools: what has not begun is dropped
// and never ends, what runs ends once, and every operation is freed.
void tst_UpdateScheduler::interruptionAmongManyTinyOperations()
{
    constexpr int Count = 3000;
    const QuietConsole quiet;
    Census census;
    {
        // A millisecond each: most are still waiting when the stop comes.
        TinyRun run(&census, Count, QString(), 1);
        UpdateScheduler scheduler(&run);
        scheduler.setDownloadThreads(3);
        scheduler.beginRun();
        scheduler.startTicks();
        QTRY_VERIFY_WITH_TIMEOUT(run.ended.size() >= 100, 20000);
        scheduler.endRun(Outcome::Stopped);
        QTRY_VERIFY_WITH_TIMEOUT(scheduler.isIdle(), 10000);
        QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Stopped});
        QVERIFY2(run.ended.size() < Count, "operations that had not begun were dropped");
        QCOMPARE(scheduler.finishedCount(), run.ended.size());
        const UpdateScheduler::Stats downloads = scheduler.stats(UpdateOperation::PackContent);
        const UpdateScheduler::Stats work = scheduler.stats(UpdateOperation::AddFile);
        QCOMPARE(downloads.running + work.running, 0);
        QCOMPARE(downloads.finished + work.finished, run.ended.size());
        QCOMPARE(QSet<UpdateOperation*>(run.ended.cbegin(), run.ended.cend()).size(), run.ended.size());
    }
    QCOMPARE(census.freedWhileRunning(), 0);
    QCOMPARE(census.alive(), 0);
}

// Every report of tens of thousands of operations reaches the estimator
// while its operation exists, so the sizes add up to the bytes of the run.
void tst_UpdateScheduler::progressOfTensOfThousandsOfOperations()
{
    constexpr int Count = 20000;
    const QuietConsole quiet;
    Census census;
    UpdateProcessProgression progression;
    {
        TinyRun run(&census, Count);
        UpdateScheduler scheduler(&run);
        scheduler.setDownloadThreads(3);
        connect(&scheduler, &UpdateScheduler::operationProgressed, this,
                [&census, &progression](UpdateOperation* operation) {
                    // The estimator would read a freed operation's counters.
                    if (census.reported(operation))
                        progression.update(operation);
                });
        QSignalSpy finished(&scheduler, &UpdateScheduler::finished);
        scheduler.beginRun();
        scheduler.startTicks();
        QVERIFY(finished.wait(60000));
        QCOMPARE(run.ended.size(), Count);
    }
    QVERIFY(QMetaObject::invokeMethod(&progression, "updateEta", Qt::DirectConnection));
    QCOMPARE(census.reportsOfFreed(), 0);
    QCOMPARE(progression.totalSize(-1), quint64(Count));
    QCOMPARE(progression.currentSize(-1), quint64(Count));
    QCOMPARE(progression.totalUnits(-1), quint64(Count) * unitSize(1, 1));
    QCOMPARE(progression.currentUnits(-1), quint64(Count) * unitSize(1, 1));
}

QTEST_GUILESS_MAIN(tst_UpdateScheduler)
#include "tst_UpdateScheduler.moc"
