#include "utils/ThreadPoolPrivate.h"

#include "utils/ThreadPoolThread.h"

#include <bvo/osmero/utils/Runnable.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace bvo {
namespace osmero {

ThreadPoolPrivate::ThreadPoolPrivate()
    : maxThreadCount(std::abs(QThread::idealThreadCount()))
{
}

void ThreadPoolPrivate::takeReference(Runnable* task)
{
    if (task->ref != -1)
        ++task->ref;
}

bool ThreadPoolPrivate::releaseReference(Runnable* task)
{
    return task->ref != -1 && --task->ref == 0;
}

bool ThreadPoolPrivate::deletedByPool(const Runnable* task)
{
    return task->ref != -1;
}

int ThreadPoolPrivate::activeThreadCount() const
{
    return allThreads.count() - expiredThreads.count() - waitingThreads + reservedThreads;
}

bool ThreadPoolPrivate::tooManyThreadsActive() const
{
    const int count = activeThreadCount();
    return count > maxThreadCount && count - reservedThreads > 1;
}

void ThreadPoolPrivate::startThread(Runnable* task)
{
    auto* thread = new ThreadPoolThread(this, task);
    allThreads.insert(thread);
    ++activeThreads;
    takeReference(task);
    thread->start(QThread::InheritPriority);
}

bool ThreadPoolPrivate::tryStart(Runnable* task)
{
    if (allThreads.isEmpty()) {
        startThread(task);
        return true;
    }
    if (activeThreadCount() >= maxThreadCount)
        return false;

    if (waitingThreads > 0) {
        // Claim one waiting worker: it takes the task from the queue.
        --waitingThreads;
        ++pendingWakeUps;
        enqueueTask(task);
        return true;
    }

    if (!expiredThreads.isEmpty()) {
        ThreadPoolThread* thread = expiredThreads.takeFirst();
        // Its run has ended under the mutex, but the thread may not have
        // finished yet, and starting a running thread does nothing.
        thread->wait();
        ++activeThreads;
        takeReference(task);
        thread->setFirstTask(task);
        thread->start(QThread::InheritPriority);
        return true;
    }

    startThread(task);
    return true;
}

void ThreadPoolPrivate::enqueueTask(Runnable* task)
{
    takeReference(task);
    queue.append(task);
    taskReady.wakeOne();
}

void ThreadPoolPrivate::tryToStartMoreThreads()
{
    while (!queue.isEmpty() && tryStart(queue.first())) {
        // tryStart took its own reference, and may have queued the task
        // again for a claimed worker: drop the first entry with its reference.
        Runnable* task = queue.takeFirst();
        releaseReference(task);
    }
}

void ThreadPoolPrivate::markInactive()
{
    if (--activeThreads == 0)
        noActiveThreads.wakeAll();
}

void ThreadPoolPrivate::clear()
{
    for (Runnable* task : qAsConst(queue)) {
        if (releaseReference(task))
            delete task;
    }
    queue.clear();
}

bool ThreadPoolPrivate::waitForDone(QDeadlineTimer deadline, const QObjectList& answering)
{
    // How long a task waits at most for a call it posted to one of the
    // answering objects.
    const qint64 periodMs = answering.isEmpty() ? 100 : 10;
    QMutexLocker locker(&mutex);
    while (!queue.isEmpty() || activeThreads > 0) {
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.remainingTime();
        noActiveThreads.wait(&mutex, QDeadlineTimer(left < 0 || left > periodMs ? periodMs : left));
        if (answering.isEmpty())
            continue;
        // Only those objects' calls: the thread's other events (user input,
        // timers, calls to other objects) wait for its own event loop.
        locker.unlock();
        for (QObject* object : answering)
            QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
        locker.relock();
    }
    return true;
}

void ThreadPoolPrivate::reset()
{
    QMutexLocker locker(&mutex);
    exiting = true;
    taskReady.wakeAll();
    while (!allThreads.isEmpty()) {
        // Every thread moved out is joined below: none may be restarted or
        // claimed as a waiting worker meanwhile.
        const QSet<ThreadPoolThread*> threads = std::move(allThreads);
        allThreads.clear();
        expiredThreads.clear();
        waitingThreads = 0;
        pendingWakeUps = 0;
        locker.unlock();
        for (ThreadPoolThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        locker.relock();
    }
    waitingThreads = 0;
    pendingWakeUps = 0;
    expiredThreads.clear();
    exiting = false;
}

} // namespace osmero
} // namespace bvo
