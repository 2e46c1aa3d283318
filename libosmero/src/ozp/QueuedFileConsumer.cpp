#include "ozp/QueuedFileConsumer.h"

#include <bvo/osmero/ozp/PooledBuffer.h>
#include "ozp/QueuedFileWriterPrivate.h"

#include <bvo/osmero/ozp/QueuedFileWriter.h>

#include <QIODevice>

namespace bvo {
namespace osmero {

QueuedFileConsumer::QueuedFileConsumer(QueuedFileWriterPrivate* d)
    : d(d)
{
}

void QueuedFileConsumer::run()
{
    QMutexLocker locker(&d->lock);
    while (!d->stop) {
        if (d->pending == 0)
            d->dataAvailable.wait(&d->lock);
        if (d->stop)
            break;

        bool completed = false;
        bool serving = false; // walking towards a device whose flusher waits
        auto it = d->queues.begin();
        while (it != d->queues.end() && d->pending > 0) {
            if (it.value().blocks.isEmpty()) {
                ++it;
                serving = false;
                continue;
            }
            QIODevice* device = it.key();
            // The block leaves the queue while it is written; `writing` keeps
            // flush() of this device waiting until the write is over.
            PooledBuffer* block = it.value().blocks.takeFirst();
            d->writing = device;
            locker.unlock();
            const qint64 expected = qint64(block->size());
            const bool ok = device->write(block->constData(), expected) == expected;
            locker.relock();
            d->writing = nullptr;
            delete block;
            --d->pending;

            it = d->queues.find(device); // the map may have grown meanwhile
            QueuedFileWriterPrivate::Queue& queue = it.value();
            if (!ok) {
                // Later blocks would leave a gap in the file: drop them.
                queue.ok = false;
                d->pending -= d->discard(queue);
            }

            if (queue.blocks.isEmpty()) {
                emit d->owner->finished(device);
                completed = true;
            }

            if (!serving && !d->flushRequests.isEmpty()) {
                auto requested = d->queues.find(d->flushRequests.takeFirst());
                if (requested != d->queues.end()) {
                    it = requested;
                    serving = true;
                    continue;
                }
            }
            if (queue.blocks.isEmpty()) {
                d->flushRequests.removeOne(device);
                ++it;
                serving = false;
            }
        }

        locker.unlock();
        if (completed)
            d->written.wakeAll();
        locker.relock();
    }
}

} // namespace osmero
} // namespace bvo
