#pragma once

#include <bvo/osmero/ozp/BufferPool.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

class QIODevice;

namespace bvo {
namespace osmero {

class PooledBuffer;
class QueuedFileConsumer;
class QueuedFileWriter;

// Shared state of the writer and its consumer thread; every field is
// guarded by `lock`.
class QueuedFileWriterPrivate
{
public:
    struct Queue
    {
        bool ok = true;               // false once a write to the device failed
        QList<PooledBuffer*> blocks;  // owned, returned to `pool` when done
    };

    explicit QueuedFileWriterPrivate(QueuedFileWriter* owner);
    ~QueuedFileWriterPrivate();

    // Returns the blocks of `queue` to the pool; the lock is held.
    int discard(Queue& queue);

    QMap<QIODevice*, Queue> queues;
    QWaitCondition dataAvailable;
    QWaitCondition written;
    QMutex lock;
    QList<QIODevice*> flushRequests;
    BufferPool pool;
    QueuedFileWriter* owner; // not owned: the writer owns this object
    QIODevice* writing = nullptr; // device the consumer writes to right now
    int pending = 0;
    bool stop = false;
    std::unique_ptr<QueuedFileConsumer> consumer; // last: ends before the pool goes
};

} // namespace osmero
} // namespace bvo
