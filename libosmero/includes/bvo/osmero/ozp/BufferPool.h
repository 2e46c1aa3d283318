#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QList>

#include <cstddef>

namespace bvo {
namespace osmero {

class PooledBufferPrivate;

// Recycles the storage of PooledBuffers. Keeps released buffers for reuse
// while the capacities of all the buffers it tracks stay within 20 MiB.
// No lock: a pool is used by one thread at a time.
class OSMERO_EXPORT BufferPool
{
public:
    static constexpr size_t MaxPooledBytes = 20971520;

    BufferPool() = default;
    // Frees every buffer record, those still in use included: destroy the
    // buffers first.
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // The oldest free record, whatever its capacity, or a new empty one.
    PooledBufferPrivate* get();
    void release(PooledBufferPrivate* record);

private:
    QList<PooledBufferPrivate*> m_records; // owned, in creation order
};

} // namespace osmero
} // namespace bvo
