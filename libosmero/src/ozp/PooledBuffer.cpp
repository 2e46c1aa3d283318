/*
 * Growable byte buffers over records borrowed from a pool. The constructor takes a record from the
 * given pool, or from the calling thread's own, and the destructor hands it back with its storage,
 * so a later buffer can start with capacity already there.
 */
#include <bvo/osmero/ozp/PooledBuffer.h>

#include <bvo/osmero/ozp/BufferPool.h>

#include "ozp/PooledBufferPrivate.h"

#include <vornik/Logger.h>

#include <QThreadStorage>

#include <cstring>

namespace bvo {
namespace osmero {

namespace {

// Each thread's own pool, deleted with its records when the thread ends.
QThreadStorage<BufferPool*> g_threadData;

BufferPool* threadPool()
{
    if (!g_threadData.hasLocalData())
        g_threadData.setLocalData(new BufferPool(BufferPool::ThreadPooledBytes));
    return g_threadData.localData();
}

} // namespace

PooledBuffer::PooledBuffer(size_t n, BufferPool* pool)
    : d((pool ? pool : threadPool())->get())
{
    reserve(n);
}

PooledBuffer::~PooledBuffer()
{
    d->pool->release(d);
}

size_t PooledBuffer::reserved() const
{
    return d->capacity;
}

void PooledBuffer::reserve(size_t n)
{
    if (d->capacity < n && !d->reallocate(n))
        bvLog(5) << "PooledBuffer : can not reserve" << quint64(n) << "bytes";
}

void PooledBuffer::clear()
{
    d->size = 0;
}

char* PooledBuffer::data()
{
    return d->storage;
}

const char* PooledBuffer::constData() const
{
    return d->storage;
}

size_t PooledBuffer::size() const
{
    return d->size;
}

void PooledBuffer::append(const char* bytes, size_t n)
{
    if (n == 0)
        return;
    // Growth adds n to the capacity, not to the size: with 8 bytes in a capacity of 10, appending
    // 5 reallocates to 15. Without memory the content stays as it was.
    if (d->size + n > d->capacity && !d->reallocate(d->capacity + n)) {
        bvLog(5) << "PooledBuffer : can not grow by" << quint64(n) << "bytes";
        return;
    }
    std::memcpy(d->storage + d->size, bytes, n);
    d->size += n;
}

void PooledBuffer::append(char byte)
{
    append(&byte, 1);
}

} // namespace osmero
} // namespace bvo
