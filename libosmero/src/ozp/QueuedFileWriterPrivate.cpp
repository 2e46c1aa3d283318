#include "ozp/QueuedFileWriterPrivate.h"

#include <bvo/osmero/ozp/PooledBuffer.h>
#include "ozp/QueuedFileConsumer.h"

namespace bvo {
namespace osmero {

QueuedFileWriterPrivate::QueuedFileWriterPrivate(QueuedFileWriter* owner)
    : owner(owner)
{
}

QueuedFileWriterPrivate::~QueuedFileWriterPrivate()
{
    // Buffers go back to the pool before the pool itself is destroyed.
    for (Queue& queue : queues)
        discard(queue);
}

int QueuedFileWriterPrivate::discard(Queue& queue)
{
    const int count = queue.blocks.size();
    qDeleteAll(queue.blocks);
    queue.blocks.clear();
    return count;
}

} // namespace osmero
} // namespace bvo
