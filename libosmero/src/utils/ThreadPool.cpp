/*
 * Puts the mutex around the scheduling kept in ThreadPoolPrivate: a task gets a worker at once or
 * waits in the queue, and a completed wait also joins and deletes the workers.
 */
#include <bvo/osmero/utils/ThreadPool.h>

#include <bvo/osmero/utils/Runnable.h>

#include "utils/ThreadPoolPrivate.h"

#include <QDeadlineTimer>

namespace bvo {
namespace osmero {

ThreadPool::ThreadPool(QObject* parent)
    : QObject(parent)
    , d(new ThreadPoolPrivate)
{
}

ThreadPool::~ThreadPool()
{
    // Workers reach d through a raw pointer, so they have to end before it does.
    waitForDone();
}

void ThreadPool::start(Runnable* task)
{
    if (!task)
        return;
    QMutexLocker locker(&d->mutex);
    if (!d->tryStart(task))
        d->enqueueTask(task);
}

void ThreadPool::setMaxThreadCount(int count)
{
    QMutexLocker locker(&d->mutex);
    if (count == d->maxThreadCount)
        return;
    d->maxThreadCount = count;
    d->tryToStartMoreThreads();
}

int ThreadPool::maxThreadCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->maxThreadCount;
}

int ThreadPool::activeThreadCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->activeThreadCount();
}

void ThreadPool::clear()
{
    QMutexLocker locker(&d->mutex);
    d->clear();
}

bool ThreadPool::tryTake(Runnable* task)
{
    QMutexLocker locker(&d->mutex);
    if (!task || !d->queue.removeOne(task))
        return false;
    // The result is ignored: even at zero references the task is left to the caller, not deleted.
    ThreadPoolPrivate::releaseReference(task);
    return true;
}

bool ThreadPool::waitForDone(int msecs, const QObjectList& answering)
{
    if (!d->waitForDone(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs), answering))
        return false;
    // reset() locks the mutex itself, so it must not be held here.
    d->reset();
    return true;
}

} // namespace osmero
} // namespace bvo
