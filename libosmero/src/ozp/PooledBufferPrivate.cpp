/*
 * Manages the heap storage of one record.
 */
#include "ozp/PooledBufferPrivate.h"

#include <cstdlib>

namespace bvo {
namespace osmero {

PooledBufferPrivate::PooledBufferPrivate(BufferPool* owner)
    : pool(owner)
{
}

PooledBufferPrivate::~PooledBufferPrivate()
{
    std::free(storage);
}

bool PooledBufferPrivate::reallocate(size_t n)
{
    char* grown = static_cast<char*>(std::realloc(storage, n));
    // For n > 0 a null result leaves the old block valid, so storage must keep it; for 0 bytes
    // null is acceptable.
    if (!grown && n > 0)
        return false;
    storage = grown;
    capacity = n;
    return true;
}

} // namespace osmero
} // namespace bvo
