/*
 * Serves byte ranges of a file from 64 KiB slots in memory. open sizes the slots and tables and
 * has to succeed before copy is used. copy splits a range at block boundaries and gets each piece
 * through block, which loads a missing block over the slot with the oldest use stamp. A failed
 * read leaves that slot empty.
 */
#include "DictionaryCache.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// 512 blocks of 64 KiB: 32 MiB. A block is the span a page fault maps
// around its page, so scattered copies read no more than mapping would.
constexpr uint64_t kBlockSize = 64 * 1024;
constexpr size_t kSlots = 512;

} // namespace

bool DictionaryCache::open(const char* path)
{
    m_file.setFileName(QString::fromLocal8Bit(path));
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = uint64_t(m_file.size());
    const uint64_t blocks = (m_size + kBlockSize - 1) / kBlockSize;
    const size_t slotCount = size_t(blocks < kSlots ? blocks : kSlots);
    m_memory.reset(new char[slotCount * kBlockSize]);
    m_slotOf.assign(size_t(blocks), -1);
    m_blockIn.assign(slotCount, 0);
    m_lastUse.assign(slotCount, 0);
    return true;
}

uint64_t DictionaryCache::size() const
{
    return m_size;
}

bool DictionaryCache::copy(uint64_t position, size_t count, char* to)
{
    // Subtracting avoids a wrapping sum: position 10 with count UINT64_MAX - 5 would add up to 4
    // and pass.
    if (position > m_size || count > m_size - position)
        return false;
    while (count > 0) {
        const uint64_t index = position / kBlockSize;
        const size_t offset = size_t(position % kBlockSize);
        const size_t piece = count < kBlockSize - offset ? count : size_t(kBlockSize - offset);
        // Bypassing block leaves the stamp alone, which keeps the order right: the last block
        // already has the newest one.
        const char* bytes = index == m_lastBlock ? m_lastBytes : block(index);
        if (!bytes)
            return false;
        std::memcpy(to, bytes + offset, piece);
        to += piece;
        position += piece;
        count -= piece;
    }
    return true;
}

const char* DictionaryCache::block(uint64_t index)
{
    int slot = m_slotOf[size_t(index)];
    if (slot < 0) {
        // An empty slot, or the least recently used one.
        slot = 0;
        for (size_t i = 1; i < m_lastUse.size(); ++i) {
            if (m_lastUse[i] < m_lastUse[size_t(slot)])
                slot = int(i);
        }
        // m_blockIn is 0 for an empty slot too, so without this test filling one would drop block
        // 0's entry.
        if (m_lastUse[size_t(slot)] > 0)
            m_slotOf[size_t(m_blockIn[size_t(slot)])] = -1;
        // Emptied before the read overwrites the bytes, so that after a failure neither the old
        // block nor the new one is found here.
        m_lastUse[size_t(slot)] = 0;
        m_lastBlock = UINT64_MAX;
        char* bytes = m_memory.get() + size_t(slot) * kBlockSize;
        const uint64_t start = index * kBlockSize;
        const size_t length = size_t(m_size - start < kBlockSize ? m_size - start : kBlockSize);
        for (size_t done = 0; done < length;) {
            const ssize_t n = pread(m_file.handle(), bytes + done, length - done, off_t(start + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return nullptr;
            done += size_t(n);
        }
        m_slotOf[size_t(index)] = slot;
        m_blockIn[size_t(slot)] = index;
    }
    // Incremented first, so stamps start at 1 and 0 keeps meaning empty.
    m_lastUse[size_t(slot)] = ++m_uses;
    m_lastBlock = index;
    m_lastBytes = m_memory.get() + size_t(slot) * kBlockSize;
    return m_lastBytes;
}
