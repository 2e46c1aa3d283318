#include "BlockHash.h"

namespace vcdiff {

bool BlockHash::reset(const char* data, size_t size)
{
    if (size > kMaxSize)
        return false;
    m_data = data;
    m_size = size;
    m_indexed = 0;
    // A fine stride finds shorter matches; a coarser one keeps the index of
    // a large buffer (8 bytes per block) within about its own size, and
    // past 32 bytes within 2^24 blocks (128 MiB) whatever the size.
    m_stride = 8;
    while (m_stride < 32 && size / m_stride > (size_t(1) << 23))
        m_stride *= 2;
    while (size / m_stride > (size_t(1) << 24))
        m_stride *= 2;
    const size_t blocks = size / m_stride + 1;
    // About one bucket per block keeps chains short.
    int bits = 4;
    while ((size_t(1) << bits) < blocks && bits < 30)
        ++bits;
    m_shift = 32 - bits;
    m_heads.assign(size_t(1) << bits, kNone);
    m_chain.resize(blocks);
    return true;
}

void BlockHash::addBlocksBefore(size_t end)
{
    if (m_size < kBlockSize)
        return;
    const size_t last = m_size - kBlockSize; // last offset a whole block starts at
    if (end > last + 1)
        end = last + 1;
    if (m_indexed >= end)
        return;
    // Buckets are random accesses into a large table: compute them some
    // blocks ahead and prefetch, so that the misses overlap.
    constexpr size_t kAhead = 16;
    size_t ahead[kAhead];
    const size_t count = (end - m_indexed + m_stride - 1) / m_stride;
    for (size_t i = 0; i < kAhead && i < count; ++i) {
        ahead[i] = bucket(hashOf(m_data + m_indexed + i * m_stride));
        __builtin_prefetch(&m_heads[ahead[i]], 1);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t position = m_indexed + i * m_stride;
        const size_t slot = ahead[i % kAhead];
        if (i + kAhead < count) {
            const size_t next = bucket(hashOf(m_data + position + kAhead * m_stride));
            ahead[i % kAhead] = next;
            __builtin_prefetch(&m_heads[next], 1);
        }
        m_chain[position / m_stride] = m_heads[slot];
        m_heads[slot] = uint32_t(position);
    }
    m_indexed += count * m_stride;
}

uint32_t BlockHash::hashOf(const char* block)
{
    const auto* p = reinterpret_cast<const uint8_t*>(block);
    uint32_t hash = 0;
    for (size_t i = 0; i < kBlockSize; ++i)
        hash = hash * kMultiplier + p[i];
    return hash;
}

} // namespace vcdiff
