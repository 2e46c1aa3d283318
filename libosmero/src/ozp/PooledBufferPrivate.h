#pragma once

#include <cstddef>

namespace bvo {
namespace osmero {

class BufferPool;

// The record behind one PooledBuffer, owned by the pool that created it.
class PooledBufferPrivate
{
public:
    explicit PooledBufferPrivate(BufferPool* owner);
    ~PooledBufferPrivate();
    PooledBufferPrivate(const PooledBufferPrivate&) = delete;
    PooledBufferPrivate& operator=(const PooledBufferPrivate&) = delete;

    // Sets the capacity to exactly n; false (nothing changed) without memory.
    bool reallocate(size_t n);

    bool free = false;
    size_t size = 0;
    size_t capacity = 0;
    char* storage = nullptr;
    BufferPool* pool;
};

} // namespace osmero
} // namespace bvo
