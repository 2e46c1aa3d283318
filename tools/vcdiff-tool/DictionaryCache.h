#pragma once

#include <vcdiff/DictionarySource.h>

#include <QFile>

#include <memory>
#include <vector>

// A decode's dictionary read from its file in blocks, the least recently
// used block giving way: memory stays within the cache whatever the file's
// size, and copies read from blocks already in memory, not from pages
// mapped and faulted in one at a time.
class DictionaryCache : public vcdiff::DictionarySource
{
public:
    bool open(const char* path);

    uint64_t size() const override;
    bool copy(uint64_t position, size_t count, char* to) override;

private:
    // The block's bytes, read when it is not cached; null when unreadable.
    const char* block(uint64_t index);

    QFile m_file;
    uint64_t m_size = 0;
    std::unique_ptr<char[]> m_memory; // every slot's block, back to back
    std::vector<int> m_slotOf; // per block of the file, -1 when not cached
    std::vector<uint64_t> m_blockIn; // per slot, the block it holds
    std::vector<uint64_t> m_lastUse; // per slot, 0 when empty
    uint64_t m_uses = 0;
    // The block the last copy read: copies mostly follow one another.
    uint64_t m_lastBlock = UINT64_MAX;
    const char* m_lastBytes = nullptr;
};
