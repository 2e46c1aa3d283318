#include "update/LazyContentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

bool LazyContentCache::contains(const CachedFileSignature& entry, QByteArray& computedDigest) const
{
    if (entry.isChecked())
        return entry.isValid();
    entry.setValid(false);
    const QString path = filePath(entry.path());
    // A refused path is never looked at, like a missing file.
    if (path.isEmpty()) {
        entry.setChecked(true);
        return false;
    }
    QByteArray digest;
    if (digestOf(files(), path, entry.md5(), &digest)) {
        computedDigest = digest;
    } else {
        refuseUnlessMissing(entry.path());
    }
    const bool valid = !digest.isEmpty() && digest == entry.md5();
    entry.setValid(valid);
    entry.setChecked(true);
    return valid;
}

bool LazyContentCache::digestOf(const bvo::ConfinedFilesystem& files, const QString& path, const QByteArray& expected,
                                QByteArray* digest)
{
    if (!files.md5(path, digest))
        return false;
    bvLog(0) << "checking checksum of " << path << digest->toHex() << expected.toHex();
    return true;
}

void LazyContentCache::clean()
{
}

} // namespace osmero
} // namespace bvo
