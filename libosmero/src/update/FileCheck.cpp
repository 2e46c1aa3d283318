/*
 * Applies what one look at a file found to other entries of the same path.
 */
#include "update/FileCheck.h"

#include "update/CachedFileSignature.h"

namespace bvo {
namespace osmero {

FileCheck FileCheck::ofContent(const QByteArray& digest, qint64 size)
{
    FileCheck check;
    check.m_digest = digest;
    check.m_size = size;
    return check;
}

FileCheck FileCheck::ofSize(qint64 size)
{
    FileCheck check;
    check.m_size = size;
    return check;
}

bool FileCheck::settles(const CachedFileSignature& other, bool* valid) const
{
    // An entry of unknown size (-1) is judged by its digest alone.
    if (!m_digest.isEmpty()) {
        *valid = m_digest == other.md5() && (other.size() < 0 || other.size() == m_size);
        return true;
    }
    if (m_size >= 0) {
        *valid = false;
        // With 100 bytes seen, an entry of 120 is settled as invalid; one of 100 or -1 stays open.
        return other.size() >= 0 && other.size() != m_size;
    }
    *valid = false;
    return true;
}

} // namespace osmero
} // namespace bvo
