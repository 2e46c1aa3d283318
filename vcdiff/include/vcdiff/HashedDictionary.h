#pragma once

#include <cstddef>
#include <memory>

namespace vcdiff {

class BlockHash;

// The source an encoder matches against, indexed once and shareable by any
// number of encoders. Keeps the pointer, does not copy: the caller keeps the
// bytes alive for as long as this object lives.
class HashedDictionary
{
public:
    HashedDictionary(const char* data, size_t size);
    ~HashedDictionary();
    HashedDictionary(const HashedDictionary&) = delete;
    HashedDictionary& operator=(const HashedDictionary&) = delete;

    // Builds the index; false when it cannot (too large).
    bool Init();

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    friend class VCDiffStreamingEncoder;
    const BlockHash* index() const { return m_index.get(); }

    const char* m_data; // not owned
    size_t m_size;
    std::unique_ptr<BlockHash> m_index;
};

} // namespace vcdiff
