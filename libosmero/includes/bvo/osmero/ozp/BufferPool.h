#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QList>

#include <cstddef>

namespace bvo {
namespace osmero {

class PooledBufferPrivate;

// Recycles the storage of PooledBuffers. Keeps released buffers for reuse
// while the capacities of all the buffers it tracks stay within its bound
// (20 MiB unless told). No lock: a pool is used by one thread at a time.
class OSMERO_EXPORT BufferPool
{
public:
    static constexpr size_t MaxPooledBytes = 20971520;
    // The bound of each thread's own pool: what one decoder holds at once,
    // its read pass, its inflated block and its VCDIFF output (1 MiB each),
    // with room for a chunk. Larger buffers go back to the system on release.
    static constexpr size_t ThreadPooledBytes = 4194304;

    explicit BufferPool(size_t maxPooledBytes = MaxPooledBytes);
    // Frees every buffer record, those still in use included: destroy the
    // buffers first.
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // The oldest free record, whatever its capacity, or a new empty one.
    PooledBufferPrivate* get();
    void release(PooledBufferPrivate* record);

private:
    size_t m_maxPooledBytes;
    QList<PooledBufferPrivate*> m_records; // owned, in creation order
};

} // namespace osmero
} // namespace bvo
