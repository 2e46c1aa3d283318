/*
 * Tests how a thread pool assigns tasks to workers, who deletes the tasks, and what waiting for
 * the pool does. Test tasks write their id and thread into a shared journal and may then block at
 * a gate semaphore, which lets a test hold a worker busy, look at the pool and let it go on.
 * Checks of order follow one pattern: wait until a task has begun, queue others behind it, open
 * the gate, then call waitForDone(). Journal, gate and deletion counter are passed as plain
 * pointers and must live until the tasks using them have ended.
 */
#include <bvo/osmero/utils/Runnable.h>
#include <bvo/osmero/utils/ThreadPool.h>

#include <QAtomicInt>
#include <QMutex>
#include <QSemaphore>
#include <QtTest>

#include <functional>

using bvo::osmero::Runnable;
using bvo::osmero::ThreadPool;

namespace {

// Timeout for waits that only fail when the pool is broken.
constexpr int kPatience = 5000;

// What the tasks of one test case saw, in the order they ran.
struct Journal
{
    // One lock covers both appends, so the entries at the same index of order and threads belong
    // to the same run.
    void record(int id)
    {
        QMutexLocker locker(&mutex);
        order << id;
        threads << QThread::currentThread();
    }
    // Copies under the lock, for looking while tasks may still run. After waitForDone() no task
    // writes any more, and the tests read the lists directly.
    QList<int> snapshot()
    {
        QMutexLocker locker(&mutex);
        return order;
    }

    QMutex mutex;
    QList<int> order;
    QList<QThread*> threads;
};

// A task that records itself, reports that it has begun and then, if given a gate, holds its
// worker until a permit is released. The deletion counter shows whether and when the pool deleted
// it.
class Task : public Runnable
{
public:
    Task(int id, Journal* journal, QSemaphore* gate = nullptr, bool keptByCreator = false,
         QAtomicInt* deletions = nullptr)
        : m_id(id)
        , m_journal(journal)
        , m_gate(gate)
        , m_deletions(deletions)
    {
        // A ref of -1 tells the pool that the task belongs to its creator and must not be deleted.
        // It is set here so that it holds before start() is called.
        if (keptByCreator)
            ref = -1;
    }
    ~Task() override
    {
        if (m_deletions)
            m_deletions->ref();
    }

    void run() override
    {
        // Recording comes before the release, so whoever has acquired `started` finds the id in
        // the journal.
        m_journal->record(m_id);
        started.release();
        // The wait is bounded, so a gate that nobody opens ends in a warning instead of a hang.
        if (m_gate && !m_gate->tryAcquire(1, kPatience))
            qWarning("task %d was never let go", m_id);
    }

    // Released when the task begins; lives as long as the task.
    QSemaphore started;

private:
    int m_id;
    Journal* m_journal;
    QSemaphore* m_gate;
    QAtomicInt* m_deletions;
};

// Starts a task and waits until it runs, so that the next one finds it busy.
bool startAndWaitRunning(ThreadPool& pool, Journal& journal, int id, QSemaphore* gate)
{
    pool.start(new Task(id, &journal, gate));
    QElapsedTimer timer;
    timer.start();
    // Polls the journal and not the task, because the pool owns the task and no pointer to it is
    // kept here.
    while (!journal.snapshot().contains(id)) {
        if (timer.elapsed() > kPatience)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// A target for posted calls; the permits in `handled` count those delivered and not yet acquired.
class Receiver : public QObject
{
public:
    QSemaphore handled;
};

} // namespace

class tst_ThreadPool : public QObject
{
    Q_OBJECT

private slots:
    void oneWorkerRunsTasksInOrder()
    {
        ThreadPool pool;
        pool.setMaxThreadCount(1);
        Journal journal;
        QSemaphore gate;
        QVERIFY(startAndWaitRunning(pool, journal, 1, &gate));
        pool.start(new Task(2, &journal));
        pool.start(new Task(3, &journal));
        // Task 1 stands at the gate and takes up the only worker, so tasks 2 and 3 can only be
        // queued.
        QCOMPARE(pool.activeThreadCount(), 1);
        QCOMPARE(journal.snapshot(), QList<int>{1});
        gate.release();
        pool.waitForDone();
        QCOMPARE(journal.order, (QList<int>{1, 2, 3}));
        QVERIFY2(journal.threads.at(0) == journal.threads.at(1) && journal.threads.at(1) == journal.threads.at(2),
                 "the queued tasks must run on the one worker");
        QCOMPARE(pool.activeThreadCount(), 0);
    }

    // A maximum of 0 must not keep a pool without workers from making its first one, or the task
    // would stay queued for good.
    void firstTaskAlwaysGetsAWorker()
    {
        ThreadPool pool;
        pool.setMaxThreadCount(0);
        Journal journal;
        pool.start(new Task(1, &journal));
        pool.waitForDone();
        QCOMPARE(journal.order, QList<int>{1});
    }

    void idleWorkerServesAZeroMaximum()
    {
        ThreadPool pool;
        pool.setMaxThreadCount(0);
        Journal journal;
        pool.start(new Task(1, &journal));
        // Waits for the count and not with waitForDone(), which joins the workers: the point is
        // that the first worker stays alive and idle.
        QTRY_COMPARE_WITH_TIMEOUT(pool.activeThreadCount(), 0, kPatience);
        QSemaphore gate;
        auto* queued = new Task(2, &journal, &gate);
        pool.start(queued);
        // The task is still held at its gate, so the pool cannot have deleted it while `started`
        // is used.
        QVERIFY2(queued->started.tryAcquire(1, kPatience), "the idle worker must take a task queued at maximum 0");
        pool.start(new Task(3, &journal));
        gate.release();
        pool.waitForDone();
        QCOMPARE(journal.order, (QList<int>{1, 2, 3}));
        QVERIFY2(journal.threads.at(0) == journal.threads.at(1) && journal.threads.at(1) == journal.threads.at(2),
                 "one worker serves them all");
    }

    void raisingTheMaximumStartsQueuedTasks()
    {
        ThreadPool pool;
        pool.setMaxThreadCount(1);
        Journal journal;
        QSemaphore gate;
        QVERIFY(startAndWaitRunning(pool, journal, 1, &gate));
        auto* queued = new Task(2, &journal, &gate);
        pool.start(queued);
        QCOMPARE(journal.snapshot(), QList<int>{1});
        pool.setMaxThreadCount(2);
        QVERIFY2(queued->started.tryAcquire(1, kPatience), "the queued task must start at once on a new worker");
        QCOMPARE(pool.activeThreadCount(), 2);
        // Both tasks wait at the same gate and each takes one permit.
        gate.release(2);
        pool.waitForDone();
        // Both were running at the same time, so they must have been on two threads.
        QVERIFY(journal.threads.at(0) != journal.threads.at(1));
    }

    void loweringTheMaximumLetsRunningTasksFinish()
    {
        ThreadPool pool;
        pool.setMaxThreadCount(2);
        Journal journal;
        QSemaphore gate;
        QVERIFY(startAndWaitRunning(pool, journal, 1, &gate));
        QVERIFY(startAndWaitRunning(pool, journal, 2, &gate));
        pool.setMaxThreadCount(1);
        // The new maximum stops no running task, so the count stays above it for now. Task 3 has
        // to wait until a worker is free.
        QCOMPARE(pool.activeThreadCount(), 2);
        pool.start(new Task(3, &journal));
        QCOMPARE(journal.snapshot().size(), 2);
        gate.release(2);
        // One worker expires (too many active), the other stays waiting.
        QTRY_COMPARE_WITH_TIMEOUT(pool.activeThreadCount(), 0, kPatience);
        QCOMPARE(journal.snapshot().size(), 3);

        // With both idle, a raised maximum restarts the expired worker.
        QSemaphore secondGate;
        auto* onWaiting = new Task(4, &journal, &secondGate);
        pool.start(onWaiting);
        QVERIFY(onWaiting->started.tryAcquire(1, kPatience));
        // At a maximum of 1 task 4 takes up the one permitted worker, so task 5 stays queued until
        // the maximum is raised.
        auto* onExpired = new Task(5, &journal, &secondGate);
        pool.start(onExpired);
        pool.setMaxThreadCount(2);
        QVERIFY2(onExpired->started.tryAcquire(1, kPatience), "the expired worker must take the queued task");
        secondGate.release(2);
        pool.waitForDone();
        // Entries 0 and 1 are the two original workers, entry 2 is task 3, which may have run on
        // either, and entries 3 and 4 are tasks 4 and 5. Those two overlapped, so they must have
        // used both original threads.
        const QSet<QThread*> firstWorkers{journal.threads.at(0), journal.threads.at(1)};
        QVERIFY2(firstWorkers.contains(journal.threads.at(3)) && firstWorkers.contains(journal.threads.at(4))
                     && journal.threads.at(3) != journal.threads.at(4),
                 "no new thread is made while an idle or expired one exists");
    }

    void tasksKeptByCreatorAreNeverDeleted()
    {
        QAtomicInt deletions;
        Journal journal;
        QSemaphore gate;
        // Both tasks are declared outside the inner block, so the pool is destroyed first and a
        // deletion by its destructor would be counted as well.
        Task ran(1, &journal, &gate, true, &deletions);
        Task cleared(2, &journal, nullptr, true, &deletions);
        {
            ThreadPool pool;
            pool.setMaxThreadCount(1);
            pool.start(&ran);
            QVERIFY(ran.started.tryAcquire(1, kPatience));
            pool.start(&cleared);
            // `cleared` is still queued and leaves the queue without having run, while `ran` is
            // already at its gate and goes on.
            pool.clear();
            gate.release();
            pool.waitForDone();
        }
        QCOMPARE(deletions.loadAcquire(), 0);
        QCOMPARE(journal.order, QList<int>{1});
    }

    void clearDeletesQueuedTasks()
    {
        QAtomicInt deletions;
        Journal journal;
        QSemaphore gate;
        ThreadPool pool;
        pool.setMaxThreadCount(1);
        auto* running = new Task(1, &journal, &gate, false, &deletions);
        pool.start(running);
        QVERIFY(running->started.tryAcquire(1, kPatience));
        for (int id = 2; id <= 4; ++id)
            pool.start(new Task(id, &journal, nullptr, false, &deletions));
        pool.clear();
        // The three queued tasks must be gone as soon as clear() returns, while the running one is
        // untouched. It is deleted after its run, which makes four.
        QCOMPARE(deletions.loadAcquire(), 3);
        gate.release();
        pool.waitForDone();
        QCOMPARE(journal.order, QList<int>{1});
        QCOMPARE(deletions.loadAcquire(), 4);
    }

    // A task may wait for a call it posted to the waiting thread: the wait
    // delivers the calls posted to the objects it is given, and nothing
    // else of its thread. A call to another object and a due timer stand
    // for the user's input: they wait for the thread's event loop.
    void waitForDoneDeliversOnlyTheAnsweringObjectsCalls()
    {
        ThreadPool pool;
        Receiver receiver;
        Receiver bystander;
        bool timerFired = false;
        QAtomicInt answered;
        struct Poster : Runnable
        {
            Receiver* receiver;
            Receiver* bystander;
            QAtomicInt* answered;
            void run() override
            {
                // The lambdas capture local copies of the pointers and not the task itself. The
                // bystander's call is delivered only after waitForDone(), when the pool may
                // already have deleted the task.
                Receiver* other = bystander;
                // Posted before the receiver's call, so a wait that simply took calls in the order
                // of posting would deliver this one too.
                QMetaObject::invokeMethod(other, [other] { other->handled.release(); }, Qt::QueuedConnection);
                Receiver* target = receiver;
                QMetaObject::invokeMethod(target, [target] { target->handled.release(); }, Qt::QueuedConnection);
                // Blocks the worker until the waiting thread has delivered the call. If that never
                // happens, `answered` stays 0 and the comparison after the wait fails.
                if (target->handled.tryAcquire(1, kPatience))
                    answered->ref();
            }
        };
        auto* poster = new Poster;
        poster->receiver = &receiver;
        poster->bystander = &bystander;
        poster->answered = &answered;
        // Due at once, so only the restricted wait can keep it from firing before the checks.
        QTimer::singleShot(0, &bystander, [&timerFired] { timerFired = true; });
        pool.start(poster);
        QVERIFY(pool.waitForDone(kPatience, {&receiver}));
        QCOMPARE(answered.loadAcquire(), 1);
        QCOMPARE(bystander.handled.available(), 0);
        QVERIFY(!timerFired);

        // Now the event loop runs without restriction, which shows that the bystander's call and
        // the timer were held back and not lost.
        QCoreApplication::processEvents();
        QCOMPARE(bystander.handled.available(), 1);
        QVERIFY(timerFired);
    }

    // A bounded wait gives up on a busy worker without joining it; once the
    // task ends, a second wait joins the pool.
    void timedWaitLeavesABusyWorker()
    {
        ThreadPool pool;
        Journal journal;
        QSemaphore gate;
        QVERIFY(startAndWaitRunning(pool, journal, 1, &gate));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!pool.waitForDone(300));
        // The lower bound leaves 50 ms for timers that end a little early. The upper one stays
        // well below kPatience, at which the task would leave its gate unasked.
        QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 3000, "the wait ends at its time");
        QCOMPARE(pool.activeThreadCount(), 1);
        gate.release();
        QVERIFY(pool.waitForDone(kPatience));
        QCOMPARE(pool.activeThreadCount(), 0);
    }

    // Only a task still in the queue can be taken back: it never runs, and
    // the pool does not delete it.
    void tryTakeOnlyWhatHasNotBegun()
    {
        // Declared before the tasks and so destroyed after them: the destructor of `kept` still
        // counts into it when the test ends.
        QAtomicInt deletions;
        Journal journal;
        QSemaphore gate;
        ThreadPool pool;
        pool.setMaxThreadCount(1);
        auto* running = new Task(1, &journal, &gate, false, &deletions);
        pool.start(running);
        QVERIFY(running->started.tryAcquire(1, kPatience));
        auto* queued = new Task(2, &journal, nullptr, false, &deletions);
        Task kept(3, &journal, nullptr, true, &deletions);
        pool.start(queued);
        pool.start(&kept);
        // Never given to the pool, so taking it back must fail just as it does for a null pointer.
        Task stranger(4, &journal, nullptr, true);

        QVERIFY(!pool.tryTake(running));
        QVERIFY(!pool.tryTake(&stranger));
        QVERIFY(!pool.tryTake(nullptr));
        QVERIFY(pool.tryTake(queued));
        QVERIFY(pool.tryTake(&kept));
        QVERIFY2(!pool.tryTake(queued), "taken once");
        gate.release();
        pool.waitForDone();
        QCOMPARE(journal.order, QList<int>{1});
        // Only the task that ran was deleted by the pool; the two taken back are still alive.
        QCOMPARE(deletions.loadAcquire(), 1);
        // Taking a task back returns its ownership to the caller, even when the pool would have
        // deleted it after a run.
        delete queued;
    }

    // Waiting on a pool that never had a task must return at once, and a pool must accept new
    // tasks after each wait.
    void waitForDoneOnIdlePool()
    {
        ThreadPool pool;
        QElapsedTimer timer;
        timer.start();
        pool.waitForDone();
        QVERIFY2(timer.elapsed() < 1000, "an idle pool must not wait");
        Journal journal;
        pool.start(new Task(1, &journal));
        pool.waitForDone();
        pool.start(new Task(2, &journal));
        pool.waitForDone();
        QCOMPARE(journal.order, (QList<int>{1, 2}));
        QCOMPARE(pool.activeThreadCount(), 0);
    }

    // Each task starts its successor from within run(), so there is work in the pool until the
    // last one ends, and waitForDone() must not return in between.
    void taskStartsMoreOnItsPool()
    {
        ThreadPool pool;
        Journal journal;
        struct Spawner : Runnable
        {
            ThreadPool* pool;
            Journal* journal;
            int depth;
            void run() override
            {
                // Recording before starting the next task fixes the order 1 to 5, however many
                // workers the pool uses. Depth 5 starts no further task.
                journal->record(depth);
                if (depth < 5) {
                    auto* next = new Spawner;
                    next->pool = pool;
                    next->journal = journal;
                    next->depth = depth + 1;
                    pool->start(next);
                }
            }
        };
        auto* first = new Spawner;
        first->pool = &pool;
        first->journal = &journal;
        first->depth = 1;
        pool.start(first);
        pool.waitForDone();
        QCOMPARE(journal.order, (QList<int>{1, 2, 3, 4, 5}));
    }
};

QTEST_GUILESS_MAIN(tst_ThreadPool)
#include "tst_ThreadPool.moc"
