#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <cstddef>

namespace bvo {
namespace osmero {

class BufferPool;
class PooledBufferPrivate;

// A growable byte buffer whose storage comes from, and returns to, a
// BufferPool: the calling thread's own pool unless one is given. A buffer
// from the thread's pool is used and destroyed on the thread that made it.
class OSMERO_EXPORT PooledBuffer
{
public:
    // `pool` is not owned and must outlive the buffer.
    explicit PooledBuffer(size_t reserve = 0, BufferPool* pool = nullptr);
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    size_t reserved() const;
    // Grows the capacity to exactly n when it is smaller; never shrinks.
    void reserve(size_t n);
    // Empties the buffer, keeping its storage.
    void clear();
    char* data();
    const char* constData() const;
    size_t size() const;
    // Grows by exactly what is appended when the capacity is short. When
    // memory runs out nothing is appended (the size tells).
    void append(const char* bytes, size_t n);
    void append(char byte);

private:
    PooledBufferPrivate* d;
};

} // namespace osmero
} // namespace bvo
