/*
 * Keeps the tail of the decoded target in a ring of fixed-size blocks. Positions are offsets in
 * the whole target, and taking them modulo m_capacity finds their place, so append overwrites the
 * oldest bytes.
 */
#include "TargetHistory.h"

#include <cstring>
#include <new>

namespace vcdiff {

void TargetHistory::reset(uint64_t reach)
{
    // Rounds up without overflow: a reach of 2.5 MiB takes three blocks.
    const uint64_t blocks = reach / kBlockSize + (reach % kBlockSize ? 1 : 0);
    m_blocks.clear();
    m_blocks.resize(size_t(blocks));
    m_capacity = blocks * kBlockSize;
    m_end = 0;
}

bool TargetHistory::append(const char* data, size_t size)
{
    // Only the last m_capacity bytes can be kept.
    if (size > m_capacity) {
        // m_end counts dropped bytes too, so positions stay target offsets. With capacity 0
        // nothing remains, and the loop's modulo by zero is never reached.
        m_end += size - m_capacity;
        data += size - m_capacity;
        size = size_t(m_capacity);
    }
    while (size > 0) {
        const uint64_t offset = m_end % m_capacity;
        std::unique_ptr<char[]>& block = m_blocks[size_t(offset / kBlockSize)];
        if (!block) {
            block.reset(new (std::nothrow) char[kBlockSize]);
            if (!block)
                return false;
        }
        const size_t within = size_t(offset % kBlockSize);
        const size_t n = size < kBlockSize - within ? size : kBlockSize - within;
        std::memcpy(block.get() + within, data, n);
        data += n;
        size -= n;
        m_end += n;
    }
    return true;
}

void TargetHistory::copy(uint64_t position, size_t size, char* out) const
{
    while (size > 0) {
        const uint64_t offset = position % m_capacity;
        const size_t within = size_t(offset % kBlockSize);
        // Stops at the block's end; the next pass may wrap to block 0.
        const size_t n = size < kBlockSize - within ? size : kBlockSize - within;
        std::memcpy(out, m_blocks[size_t(offset / kBlockSize)].get() + within, n);
        out += n;
        size -= n;
        position += n;
    }
}

} // namespace vcdiff
