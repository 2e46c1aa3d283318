/*
 * Queues writes to devices so that callers need not wait for them. push copies the data into a
 * pooled block, queues it under its device and wakes the consumer thread, which the first push
 * starts; flush waits until the device has nothing queued or in progress, then removes its queue
 * and reports whether the writes succeeded. Both sides share the queues and the pool under one
 * lock.
 */
#include <bvo/osmero/ozp/QueuedFileWriter.h>

#include <bvo/osmero/ozp/PooledBuffer.h>
#include "ozp/QueuedFileConsumer.h"
#include "ozp/QueuedFileWriterPrivate.h"

#include <QIODevice>

namespace bvo {
namespace osmero {

Q_GLOBAL_STATIC(QueuedFileWriter, g_queuedFileWriter)

QueuedFileWriter::QueuedFileWriter(QObject* parent)
    : QObject(parent)
    , d(new QueuedFileWriterPrivate(this))
{
}

QueuedFileWriter::~QueuedFileWriter()
{
    if (d->consumer) {
        {
            // Set under the lock, so the consumer cannot miss the wake between its check and its
            // wait. The lock is dropped before wait(), because run() needs it to end.
            QMutexLocker locker(&d->lock);
            d->stop = true;
            d->dataAvailable.wakeAll();
        }
        d->consumer->wait();
        d->consumer.reset();
    }
}

QueuedFileWriter* QueuedFileWriter::instance()
{
    return g_queuedFileWriter();
}

void QueuedFileWriter::push(const char* data, unsigned long len, QIODevice* device)
{
    QMutexLocker locker(&d->lock);
    if (!d->consumer)
        d->consumer.reset(new QueuedFileConsumer(d.get()));
    if (!d->consumer->isRunning())
        d->consumer->start(QThread::InheritPriority);

    // The pool has no lock of its own: it is only touched under ours.
    auto* block = new PooledBuffer(len, &d->pool);
    // The copy runs unlocked: the block is in no queue yet, so no other thread can reach it.
    locker.unlock();
    block->append(data, len);
    locker.relock();

    auto it = d->queues.find(device);
    if (it == d->queues.end())
        it = d->queues.insert(device, QueuedFileWriterPrivate::Queue());
    ++d->pending;
    it.value().blocks.append(block);
    d->dataAvailable.wakeOne();
}

bool QueuedFileWriter::flush(QIODevice* device)
{
    QMutexLocker locker(&d->lock);
    auto it = d->queues.find(device);
    if (it == d->queues.end())
        return false;
    while (!it.value().blocks.isEmpty() || d->writing == device) {
        d->flushRequests.append(device);
        d->written.wait(&d->lock);
        // Another flush may have removed the queue during the wait.
        it = d->queues.find(device);
        if (it == d->queues.end())
            return false;
    }
    const bool ok = it.value().ok;
    d->pending -= d->discard(it.value());
    d->queues.erase(it);
    return ok;
}

} // namespace osmero
} // namespace bvo
