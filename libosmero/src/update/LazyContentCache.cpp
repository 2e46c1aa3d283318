#include "update/LazyContentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

bool LazyContentCache::contains(const CachedFileSignature& entry, QByteArray& computedDigest) const
{
    if (entry.isChecked())
        return entry.isValid();
    entry.setValid(false);
    const QString path = filePath(entry.path());
    // A refused path is never looked at, like a missing file.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        entry.setChecked(true);
        return false;
    }
    computedDigest = bvo::Filesystem::md5(path);
    bvLog(0) << "checking checksum of " << path << computedDigest.toHex() << entry.md5().toHex();
    const bool valid = !computedDigest.isEmpty() && computedDigest == entry.md5();
    entry.setValid(valid);
    entry.setChecked(true);
    return valid;
}

void LazyContentCache::clean()
{
}

} // namespace osmero
} // namespace bvo
