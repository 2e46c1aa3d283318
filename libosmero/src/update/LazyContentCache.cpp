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
    computedDigest = digestOf(path, entry.md5());
    const bool valid = !computedDigest.isEmpty() && computedDigest == entry.md5();
    entry.setValid(valid);
    entry.setChecked(true);
    return valid;
}

QByteArray LazyContentCache::digestOf(const QString& path, const QByteArray& expected)
{
    const QByteArray digest = bvo::Filesystem::md5(path);
    bvLog(0) << "checking checksum of " << path << digest.toHex() << expected.toHex();
    return digest;
}

void LazyContentCache::clean()
{
}

} // namespace osmero
} // namespace bvo
