/*
 * Decides whether a file in a directory that the update did not write holds the content an entry
 * names, by computing its MD5 on first demand. contains() keeps the verdict in the entry itself,
 * so later calls read nothing; check() does the look and needs no cache object.
 */
#include "update/LazyContentCache.h"

#include "update/CachedFileSignature.h"
#include "update/FileCheck.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

bool LazyContentCache::contains(const CachedFileSignature& entry, FileCheck* found) const
{
    // `found` is filled only by the call that looks: a remembered verdict leaves it as it was.
    if (entry.isChecked())
        return entry.isValid();
    entry.setValid(false);
    const QString path = filePath(entry.path());
    // A refused path is never looked at, like a missing file.
    if (path.isEmpty()) {
        entry.setChecked(true);
        return false;
    }
    FileCheck looked;
    if (!check(files(), path, entry.md5(), entry.size(), &looked))
        refuseUnlessMissing(entry.path());
    bool valid = false;
    looked.settles(entry, &valid);
    entry.setValid(valid);
    entry.setChecked(true);
    if (found)
        *found = looked;
    return valid;
}

bool LazyContentCache::check(const bvo::ConfinedFilesystem& files, const QString& path, const QByteArray& md5,
                             qint64 size, FileCheck* found)
{
    QByteArray digest;
    qint64 holds = -1;
    *found = FileCheck();
    if (!files.md5(path, &digest, size, &holds))
        return false;
    // Success without a digest means the size differed; `holds` then has the real one.
    if (digest.isEmpty()) {
        bvLog(0) << "not reading " << path << holds << "bytes, not" << size;
        *found = FileCheck::ofSize(holds);
        return true;
    }
    bvLog(0) << "checking checksum of " << path << digest.toHex() << md5.toHex();
    *found = FileCheck::ofContent(digest, holds);
    return true;
}

void LazyContentCache::clean()
{
}

} // namespace osmero
} // namespace bvo
