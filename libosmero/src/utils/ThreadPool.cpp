#include <bvo/osmero/utils/ThreadPool.h>

#include <bvo/osmero/utils/Runnable.h>

#include "utils/ThreadPoolPrivate.h"

namespace bvo {
namespace osmero {

ThreadPool::ThreadPool(QObject* parent)
    : QObject(parent)
    , d(new ThreadPoolPrivate)
{
}

ThreadPool::~ThreadPool()
{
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

void ThreadPool::waitForDone()
{
    d->waitForDone();
    d->reset();
}

} // namespace osmero
} // namespace bvo
