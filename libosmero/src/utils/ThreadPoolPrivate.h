#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QObjectList>
#include <QSet>
#include <QWaitCondition>

namespace bvo {
namespace osmero {

class Runnable;
class ThreadPoolThread;

// The state of one ThreadPool, shared with its workers; everything below
// the mutex is guarded by it.
class ThreadPoolPrivate
{
public:
    ThreadPoolPrivate();

    bool tryStart(Runnable* task);
    void enqueueTask(Runnable* task);
    void startThread(Runnable* task);
    void tryToStartMoreThreads();
    int activeThreadCount() const;
    bool tooManyThreadsActive() const;
    // False when the deadline passed first. Delivers the calls posted to
    // `answering` meanwhile.
    bool waitForDone(QDeadlineTimer deadline, const QObjectList& answering);
    void reset();
    void clear();

    // Called by a worker that stops running tasks; the mutex is held.
    void markInactive();
    static void takeReference(Runnable* task);
    // Releases one reference; true when the caller must delete the task.
    static bool releaseReference(Runnable* task);
    static bool deletedByPool(const Runnable* task);

    QMutex mutex;
    QWaitCondition taskReady;
    QSet<ThreadPoolThread*> allThreads;
    QList<ThreadPoolThread*> expiredThreads;
    QList<Runnable*> queue;
    QWaitCondition noActiveThreads;
    bool exiting = false;
    int expiryTimeout = 30000;
    int maxThreadCount;
    int reservedThreads = 0;
    int waitingThreads = 0;
    int activeThreads = 0;
    // Waiting workers claimed by tryStart that have not woken yet: a worker
    // whose wait times out while claimed still takes the task.
    int pendingWakeUps = 0;
};

} // namespace osmero
} // namespace bvo
