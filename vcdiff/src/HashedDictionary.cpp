/*
 * Indexes a caller's dictionary with BlockHash, treating null data as empty.
 */
#include <vcdiff/HashedDictionary.h>

#include "BlockHash.h"

namespace vcdiff {

HashedDictionary::HashedDictionary(const char* data, size_t size)
    : m_data(data)
    , m_size(data ? size : 0)
{
}

HashedDictionary::~HashedDictionary() = default;

bool HashedDictionary::Init()
{
    auto index = std::make_unique<BlockHash>();
    if (!index->reset(m_data, m_size))
        return false;
    index->addBlocksBefore(m_size);
    // Stored last, so a failed reset leaves the previous m_index in place.
    m_index = std::move(index);
    return true;
}

} // namespace vcdiff
