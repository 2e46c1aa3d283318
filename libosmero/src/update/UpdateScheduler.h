#pragma once

#include <bvo/osmero/utils/ThreadPool.h>

#include "update/UpdateOperation.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

class QTimer;

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;

// Runs the operations of one update: downloads on a pool of their own, the
// other operations one after another on a pool of one thread. It ticks every
// 500 ms, and soon after something changed, to start what may run; it
// keeps the running operations until their ends arrive, and an end arrives
// only once its worker has left the operation; and every end of a run,
// whatever ends it, goes through endRun(). Lives on the update process's
// thread; markDirty() and wake() may come from any thread.
class UpdateScheduler : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Stopped,   // interrupted
        Failed,    // could not go on
        Completed, // nothing runs and nothing more can start
    };

    // What the scheduler runs: the update process. Called on the
    // scheduler's thread.
    class Run
    {
    public:
        virtual ~Run() = default;
        // At a tick after something changed: false ends the run as failed.
        virtual bool prepareTick() = 0;
        // The operations to start now, taken out of their queue.
        virtual QList<UpdateOperationPtr> takeRunnable(bool nothingRunning) = 0;
        // One operation has ended. It may turn an event loop, in which
        // other operations end.
        virtual void operationEnded(UpdateOperation* operation) = 0;
        // The run ends: its operations have ended, or were asked to abort
        // and given some time. False when it goes on instead (it queued new
        // work).
        virtual bool concludeRun(Outcome outcome) = 0;
        // The objects of the scheduler's thread whose answers running
        // operations may wait for: the scheduler's waits for its pools
        // deliver the calls posted to them.
        virtual QObjectList answeringObjects() const { return QObjectList(); }
        // The elevated operations manager the operations may wait for,
        // once one was made. Its answers come through its thread's event
        // loop, which the scheduler's waits do not turn: while they last,
        // its requests fail (ElevatedOperationsManager::ThreadBlocked).
        virtual ElevatedOperationsManager* elevatedOperations() const { return nullptr; }
    };

    struct Stats
    {
        int running = 0;
        int queued = 0;
        int finished = 0;
    };

    // `run` is not owned and must outlive the scheduler.
    explicit UpdateScheduler(Run* run, QObject* parent = nullptr);
    // Waits for every operation still running (waitForOperations()).
    ~UpdateScheduler() override;

    void setDownloadThreads(int count);

    // A run begins; its ticks start with startTicks().
    void beginRun();
    void startTicks();
    // Between beginRun() and the end of the run.
    bool isRunning() const { return m_running; }
    // No operation runs, whether a run goes on or not.
    bool isIdle() const { return m_operations.isEmpty(); }
    // The running operations, in start order.
    const QList<UpdateOperationPtr>& operations() const { return m_operations; }
    Stats stats(UpdateOperation::Type type) const { return m_stats.value(type); }
    void countQueued(UpdateOperation::Type type) { ++m_stats[type].queued; }
    int finishedCount() const { return m_finishedCount; }

    // Something changed: the next tick asks for runnable operations even
    // while operations run.
    void markDirty();
    // The same, with a tick soon rather than at the next period.
    void wake(); // safe from any thread

    // Ends the run once: stops the ticks; for a completed run joins the
    // pools, otherwise fails the run's requests to the elevated service,
    // drops what has not begun, asks what runs to abort and gives it a few
    // seconds; then concludes it and emits finished(). Its waits serve no
    // event but the calls posted to the scheduler and to the run's
    // answering objects.
    void endRun(Outcome outcome);
    // Runs `action` once no operation runs: now, or when the last running
    // one ends (an interruption may leave some running).
    void whenIdle(std::function<void()> action);
    // Waits for every operation, without a time limit, and delivers their
    // ends. It serves no event but the calls posted to the scheduler and to
    // the run's answering objects, and fails the requests to the elevated
    // service meanwhile.
    void waitForOperations();

signals:
    void operationStarted(bvo::osmero::UpdateOperation::Id id, QDateTime begin);
    // An operation's report, and once as it starts; the operation lives at
    // least until its operationFinished().
    void operationProgressed(bvo::osmero::UpdateOperation* operation);
    void operationFinished(bvo::osmero::UpdateOperation::Id id, QDateTime end);
    void cacheCleaningDue();
    void finished();

private slots:
    void tick();

private:
    class OperationRun;

    bool startOperations();
    void onOperationFinished(UpdateOperation* operation);
    ThreadPool& poolFor(const UpdateOperation& operation);
    void stopTicks();
    void abortOperations();
    // What the pools' waits deliver.
    QObjectList answering() const;
    // The calls posted to them before the pools went idle: the run's
    // first, so that what an operation reported precedes its end.
    void deliverAnswers();

    Run* m_run; // not owned
    bool m_running = false;
    QList<UpdateOperationPtr> m_operations;
    // The pool task of each running operation, until its end arrives.
    std::unordered_map<UpdateOperation*, std::unique_ptr<OperationRun>> m_runs;
    QMap<UpdateOperation::Type, Stats> m_stats;
    int m_finishedCount = 0; // over the scheduler's life
    QList<std::function<void()>> m_idleActions;
    ThreadPool m_workPool;
    ThreadPool m_downloadPool;
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_tickAsked{false};
    QElapsedTimer m_sinceTick;
    QTimer* m_tickTimer;       // child
    QTimer* m_promptTickTimer; // child, single shot
    QTimer* m_cacheTimer;      // child
};

} // namespace osmero
} // namespace bvo
