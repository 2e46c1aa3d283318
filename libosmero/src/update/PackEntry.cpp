/*
 * Tells delta entries from full ones by their dictionary digest.
 */
#include "update/PackEntry.h"

#include <QCryptographicHash>

namespace bvo {
namespace osmero {
namespace pack_entry {

const QByteArray& emptyMd5()
{
    // Computed once, on the first call; later calls return the same object.
    static const QByteArray digest = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5);
    return digest;
}

bool hasDictionary(const OsmeroPack::Header& header)
{
    return !header.dictionaryMd5.isEmpty() && header.dictionaryMd5 != emptyMd5();
}

} // namespace pack_entry
} // namespace osmero
} // namespace bvo
