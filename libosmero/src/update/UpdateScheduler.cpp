#include "update/UpdateScheduler.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/utils/Runnable.h>
#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace bvo {
namespace osmero {

namespace {

constexpr int TickIntervalMs = 500;
// The least time between a tick and the next one asked for early, so that a
// burst of finished operations costs a few passes over the queue, not one
// each.
constexpr int PromptTickGapMs = 20;
constexpr int CacheCleaningIntervalMs = 30000;
// What running operations get to end once they were asked to abort: the
// run ends then, whatever they do.
constexpr int AbortWaitMs = 3000;
// Why the requests to the elevated service fail while the pools are waited
// for.
const char* const EndingRun = "the update ended before osmero-service answered";

} // namespace

// The pool's task for one operation. It holds the operation while its worker
// is inside, and hands that hold over to the end it posts, as its last act:
// the operation is freed, if at all, on the scheduler's thread, once the
// worker is out. An end sent as the operation's own signal could free it
// while Qt, on the worker, still reads the sender.
//
// It listens to the operation's reports only once a worker begins it, so
// that thousands of operations waiting in a pool cost no connection, and
// it posts at most one report at a time to the scheduler: the report reads
// the operation's counters as they are when it arrives, so a worker's many
// reports do not pile up while the scheduler's thread lags.
class UpdateScheduler::OperationRun : public Runnable
{
public:
    OperationRun(UpdateScheduler* scheduler, UpdateOperationPtr operation)
        : m_scheduler(scheduler), m_operation(std::move(operation))
    {
        // Deleted by the scheduler when the end arrives, or when taken back
        // from the pool before it began.
        ref = -1;
    }

    void run() override
    {
        QObject::connect(
            m_operation.data(), &UpdateOperation::progressed, m_scheduler,
            [this](UpdateOperation* operation) { report(operation); }, Qt::DirectConnection);
        m_operation->run();
        UpdateScheduler* scheduler = m_scheduler;
        // Nothing of this task is touched after the post: the end deletes it.
        QMetaObject::invokeMethod(
            scheduler,
            [scheduler, operation = std::move(m_operation)] { scheduler->onOperationFinished(operation.data()); },
            Qt::QueuedConnection);
    }

private:
    // On the operation's thread or a worker. A posted report arrives before
    // the end, which is posted later from the worker, so this task and the
    // operation are still there.
    void report(UpdateOperation* operation)
    {
        UpdateScheduler* scheduler = m_scheduler;
        // Not queued from the scheduler's thread: such a report could
        // arrive after the operation's end had freed it.
        if (QThread::currentThread() == scheduler->thread()) {
            emit scheduler->operationProgressed(operation);
            return;
        }
        if (m_reportPosted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            scheduler,
            [this, scheduler, operation] {
                m_reportPosted = false;
                emit scheduler->operationProgressed(operation);
            },
            Qt::QueuedConnection);
    }

    UpdateScheduler* m_scheduler; // not owned
    UpdateOperationPtr m_operation;
    std::atomic<bool> m_reportPosted{false};
};

UpdateScheduler::UpdateScheduler(Run* run, QObject* parent)
    : QObject(parent),
      m_run(run),
      m_tickTimer(new QTimer(this)),
      m_promptTickTimer(new QTimer(this)),
      m_cacheTimer(new QTimer(this))
{
    m_tickTimer->setInterval(TickIntervalMs);
    connect(m_tickTimer, &QTimer::timeout, this, &UpdateScheduler::tick);
    m_promptTickTimer->setSingleShot(true);
    connect(m_promptTickTimer, &QTimer::timeout, this, &UpdateScheduler::tick);
    m_cacheTimer->setInterval(CacheCleaningIntervalMs);
    connect(m_cacheTimer, &QTimer::timeout, this, &UpdateScheduler::cacheCleaningDue);
    m_sinceTick.start();
    m_workPool.setMaxThreadCount(1);
}

UpdateScheduler::~UpdateScheduler()
{
    waitForOperations();
}

void UpdateScheduler::setDownloadThreads(int count)
{
    m_downloadPool.setMaxThreadCount(count);
}

void UpdateScheduler::beginRun()
{
    m_running = true;
}

void UpdateScheduler::startTicks()
{
    m_tickTimer->start();
    m_cacheTimer->start();
    wake();
}

void UpdateScheduler::stopTicks()
{
    m_tickTimer->stop();
    m_promptTickTimer->stop();
    m_cacheTimer->stop();
}

void UpdateScheduler::markDirty()
{
    m_dirty = true;
}

void UpdateScheduler::wake()
{
    m_dirty = true;
    if (m_tickAsked.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_running || m_promptTickTimer->isActive())
                return;
            m_promptTickTimer->start(int(qMax<qint64>(0, PromptTickGapMs - m_sinceTick.elapsed())));
        },
        Qt::QueuedConnection);
}

void UpdateScheduler::tick()
{
    m_tickAsked = false;
    m_sinceTick.restart();
    if (!m_running)
        return;
    if (!m_dirty && !m_operations.isEmpty())
        return;
    m_dirty = false;

    if (!m_run->prepareTick()) {
        endRun(Outcome::Failed);
        return;
    }
    if (startOperations())
        m_dirty = true;
    else if (m_operations.isEmpty())
        endRun(Outcome::Completed);
}

bool UpdateScheduler::startOperations()
{
    const QList<UpdateOperationPtr> runnable = m_run->takeRunnable(m_operations.isEmpty());
    for (const UpdateOperationPtr& operation : runnable) {
        emit operationProgressed(operation.data());
        m_operations.append(operation);
        ++m_stats[operation->type()].running;
        // Stamped here: the worker writes the operation's own begin date.
        const QDateTime begin = QDateTime::currentDateTimeUtc();
        auto* run = new OperationRun(this, operation);
        m_runs[operation.data()].reset(run);
        poolFor(*operation).start(run);
        emit operationStarted(operation->id(), begin);
    }
    return !runnable.isEmpty();
}

ThreadPool& UpdateScheduler::poolFor(const UpdateOperation& operation)
{
    return operation.isDownloadType() ? m_downloadPool : m_workPool;
}

void UpdateScheduler::onOperationFinished(UpdateOperation* operation)
{
    // Before the task goes: its connection calls into it.
    disconnect(operation, nullptr, this, nullptr);
    m_runs.erase(operation);
    Stats& stats = m_stats[operation->type()];
    ++stats.finished;
    --stats.running;
    ++m_finishedCount;
    emit operationFinished(operation->id(), operation->timeFrame().end());
    wake();

    m_run->operationEnded(operation);
    // Looked up only now: other operations may have ended, and left the
    // list, while the run handled this one.
    for (auto it = m_operations.begin(); it != m_operations.end(); ++it) {
        if (it->data() == operation) {
            m_operations.erase(it);
            break;
        }
    }
    if (!m_operations.isEmpty())
        return;
    const QList<std::function<void()>> actions = m_idleActions;
    m_idleActions.clear();
    for (const auto& action : actions)
        action();
    // Nothing runs that could end with this one: what comes next waits
    // only for the tick, and the gap that gathers a burst of ends would be
    // idle time, a step of the update at each change of group.
    if (m_running)
        m_promptTickTimer->start(0);
}

void UpdateScheduler::endRun(Outcome outcome)
{
    if (!m_running)
        return;
    m_running = false;
    stopTicks();
    if (outcome == Outcome::Completed) {
        // Every end has arrived, and the end is a task's last act: the
        // workers only have to leave.
        m_downloadPool.waitForDone();
        m_workPool.waitForDone();
    } else {
        abortOperations();
    }
    if (!m_run->concludeRun(outcome)) {
        m_running = true;
        startTicks();
        return;
    }
    emit finished();
}

void UpdateScheduler::abortOperations()
{
    // First: an operation waiting for the service's answer would otherwise
    // hold its worker for as long as these waits last.
    const ElevatedOperationsManager::ThreadBlocked blocked(m_run->elevatedOperations(),
                                                           QString::fromLatin1(EndingRun));
    // What a pool has not begun never runs, nor ends.
    for (int i = m_operations.size() - 1; i >= 0; --i) {
        UpdateOperation* operation = m_operations.at(i).data();
        const auto run = m_runs.find(operation);
        if (run != m_runs.end() && poolFor(*operation).tryTake(run->second.get())) {
            m_runs.erase(run);
            disconnect(operation, nullptr, this, nullptr);
            --m_stats[operation->type()].running;
            m_operations.removeAt(i);
        }
    }
    m_downloadPool.clear();
    m_workPool.clear();
    // A copy: operations that end while the pools are waited for leave the
    // list.
    const QList<UpdateOperationPtr> running = m_operations;
    for (const UpdateOperationPtr& operation : running)
        QMetaObject::invokeMethod(operation.data(), "abort", Qt::AutoConnection);
    const QDeadlineTimer deadline(AbortWaitMs);
    m_downloadPool.waitForDone(int(deadline.remainingTime()), answering());
    m_workPool.waitForDone(int(deadline.remainingTime()), answering());
    deliverAnswers();
}

QObjectList UpdateScheduler::answering() const
{
    return m_run->answeringObjects() << const_cast<UpdateScheduler*>(this);
}

void UpdateScheduler::deliverAnswers()
{
    for (QObject* object : answering())
        QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
}

void UpdateScheduler::whenIdle(std::function<void()> action)
{
    if (isIdle())
        action();
    else
        m_idleActions.append(std::move(action));
}

void UpdateScheduler::waitForOperations()
{
    const ElevatedOperationsManager::ThreadBlocked blocked(m_run->elevatedOperations(),
                                                           QString::fromLatin1(EndingRun));
    m_downloadPool.waitForDone(-1, answering());
    m_workPool.waitForDone(-1, answering());
    deliverAnswers();
}

} // namespace osmero
} // namespace bvo
