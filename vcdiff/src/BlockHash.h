#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcdiff {

// Index of the blocks of a buffer that start every few bytes (the stride),
// keyed by a rolling hash of their first kBlockSize bytes, so that a scan of
// another buffer finds candidate matches at every byte in constant time.
class BlockHash
{
public:
    static constexpr size_t kBlockSize = 32;
    // Positions are stored in 32 bits, one value kept for "none".
    static constexpr uint64_t kMaxSize = UINT32_MAX - 1;
    static constexpr uint32_t kNone = UINT32_MAX;

    // Prepares an empty index for data of size bytes (not owned); false when too large.
    bool reset(const char* data, size_t size);
    // Indexes every block starting before end not indexed yet.
    void addBlocksBefore(size_t end);
    // Leaves the blocks starting before end out of the index.
    void skipBlocksBefore(size_t end)
    {
        while (m_indexed < end)
            m_indexed += m_stride;
    }

    uint32_t firstCandidate(uint32_t hash) const { return m_heads[bucket(hash)]; }
    uint32_t nextCandidate(uint32_t position) const { return m_chain[position / m_stride]; }

    static uint32_t hashOf(const char* block);
    static uint32_t roll(uint32_t hash, uint8_t leaving, uint8_t entering)
    {
        return (hash - leaving * kLeavingFactor) * kMultiplier + entering;
    }

private:
    static constexpr uint32_t kMultiplier = 0x01000193;
    static constexpr uint32_t kLeavingFactor = [] {
        uint32_t f = 1;
        for (size_t i = 1; i < kBlockSize; ++i)
            f *= kMultiplier;
        return f;
    }();

    size_t bucket(uint32_t hash) const { return (hash * 0x9E3779B1u) >> m_shift; }

    const char* m_data = nullptr; // not owned
    size_t m_size = 0;
    size_t m_stride = 8;
    size_t m_indexed = 0; // blocks before this offset are in the index
    int m_shift = 32;
    std::vector<uint32_t> m_heads;
    std::vector<uint32_t> m_chain;
};

} // namespace vcdiff
