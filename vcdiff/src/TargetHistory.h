#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vcdiff {

// The most recent part of the target decoded so far, for windows whose
// source segment is earlier target (VCD_TARGET). Keeps at most the last
// `reach` bytes, rounded up to whole blocks, so that decoding a large file
// needs a bounded amount of memory; blocks are allocated as they fill.
class TargetHistory
{
public:
    // Forgets everything; keeps nothing when reach is 0.
    void reset(uint64_t reach);
    // False when memory ran out; the history is then unusable until reset.
    bool append(const char* data, size_t size);

    // Target offsets [begin(), end()) are kept.
    uint64_t begin() const { return m_end > m_capacity ? m_end - m_capacity : 0; }
    uint64_t end() const { return m_end; }
    // Copies kept bytes from position on; the caller checks the range.
    void copy(uint64_t position, size_t size, char* out) const;

private:
    static constexpr size_t kBlockSize = size_t(1) << 20;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    uint64_t m_capacity = 0; // a whole number of blocks
    uint64_t m_end = 0;
};

} // namespace vcdiff
