#include "BlockHash.h"

namespace vcdiff {

bool BlockHash::reset(const char* data, size_t size)
{
    if (size > kMaxSize)
        return false;
    m_data = data;
    m_size = size;
    m_indexed = 0;
    const size_t blocks = size / kStride + 1;
    // About two buckets per block keeps chains short.
    int bits = 4;
    while ((size_t(1) << bits) < blocks * 2 && bits < 30)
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
    for (; m_indexed < end; m_indexed += kStride) {
        uint32_t& head = m_heads[bucket(hashOf(m_data + m_indexed))];
        m_chain[m_indexed / kStride] = head;
        head = uint32_t(m_indexed);
    }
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
