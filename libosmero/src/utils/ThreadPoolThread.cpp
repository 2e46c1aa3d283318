#include "utils/ThreadPoolThread.h"

#include "utils/ThreadPoolPrivate.h"

#include <bvo/osmero/utils/Runnable.h>

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace bvo {
namespace osmero {

ThreadPoolThread::ThreadPoolThread(ThreadPoolPrivate* pool, Runnable* firstTask)
    : m_pool(pool)
    , m_firstTask(firstTask)
{
    setObjectName(QStringLiteral("Thread (pooled)"));
}

void ThreadPoolThread::run()
{
    QMutexLocker locker(&m_pool->mutex);
    for (;;) {
        Runnable* task = m_firstTask;
        m_firstTask = nullptr;
        do {
            if (task) {
                const bool deleteAfterRun = ThreadPoolPrivate::deletedByPool(task);
                locker.unlock();
                task->run();
                locker.relock();
                if (deleteAfterRun && ThreadPoolPrivate::releaseReference(task))
                    delete task;
            }
            if (m_pool->tooManyThreadsActive())
                break;
            task = m_pool->queue.isEmpty() ? nullptr : m_pool->queue.takeFirst();
        } while (task);

        if (m_pool->exiting) {
            m_pool->markInactive();
            return;
        }

        if (!m_pool->tooManyThreadsActive()) {
            ++m_pool->waitingThreads;
            m_pool->markInactive();
            QDeadlineTimer deadline(m_pool->expiryTimeout);
            while (m_pool->pendingWakeUps == 0 && !m_pool->exiting && m_pool->queue.isEmpty()
                   && m_pool->taskReady.wait(&m_pool->mutex, deadline)) {
            }
            ++m_pool->activeThreads;
            if (m_pool->pendingWakeUps > 0) {
                --m_pool->pendingWakeUps;
                continue;
            }
            if (m_pool->exiting) {
                // The reset accounts for the waiting workers it joins.
                m_pool->markInactive();
                return;
            }
            --m_pool->waitingThreads;
            // A task queued while no worker could be claimed (the maximum
            // reached, or 0): one worker is always allowed to take it.
            if (!m_pool->queue.isEmpty())
                continue;
        }
        // Expired: the thread object stays in the pool and may be started again.
        m_pool->expiredThreads.append(this);
        m_pool->markInactive();
        return;
    }
}

} // namespace osmero
} // namespace bvo
