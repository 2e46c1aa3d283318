/*
 * Picks the Qt connection type for a call from the thread relation at that moment.
 */
#include "utils/OwnerThread.h"

#include <QThread>

namespace bvo {
namespace osmero {

bool OwnerThread::isCurrent(const QObject* object)
{
    return object->thread() == QThread::currentThread();
}

Qt::ConnectionType OwnerThread::connection(const QObject* object, Wait wait)
{
    // Comes first: a blocking queued call to one's own thread would deadlock.
    if (isCurrent(object))
        return Qt::DirectConnection;
    return wait == WaitForIt ? Qt::BlockingQueuedConnection : Qt::QueuedConnection;
}

} // namespace osmero
} // namespace bvo
