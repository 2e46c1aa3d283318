/*
 * Copies an entry field by field, reading each atomic flag with acquire order and, on assignment,
 * storing it with release order. The copy points to the same cache as the source, and neither owns
 * it.
 */
#include "update/CachedFileSignature.h"

namespace bvo {
namespace osmero {

CachedFileSignature::CachedFileSignature(const CachedFileSignature& other)
    : FileSignature(other), m_checked(other.m_checked.loadAcquire()), m_valid(other.m_valid.loadAcquire()),
      m_cache(other.m_cache), m_size(other.m_size), m_expected(other.m_expected)
{
}

CachedFileSignature& CachedFileSignature::operator=(const CachedFileSignature& other)
{
    FileSignature::operator=(other);
    m_checked.storeRelease(other.m_checked.loadAcquire());
    m_valid.storeRelease(other.m_valid.loadAcquire());
    m_cache = other.m_cache;
    m_size = other.m_size;
    m_expected = other.m_expected;
    return *this;
}

} // namespace osmero
} // namespace bvo
