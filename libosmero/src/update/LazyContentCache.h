#pragma once

#include "update/AbstractContentCache.h"

namespace bvo {
namespace osmero {

// A cache over a directory this update did not write (the project itself,
// or a directory the environment names): each file is trusted only once
// its digest was computed, on first use, and never read again in the run.
// It never deletes anything. Its files are read without following a link
// that leads out or waiting on a FIFO; what it refuses to read is kept as
// the cache's refusal. A file that does not hold the size its entry gives
// is not the entry's, and is not read to tell.
class LazyContentCache : public AbstractContentCache
{
public:
    using AbstractContentCache::AbstractContentCache;

    bool contains(const CachedFileSignature& entry, FileCheck* found) const override;
    // A look at the regular file at `path` (absolute) through `files`, for
    // an entry of digest `md5` and `size` bytes (-1: unknown): its MD5,
    // logged against `md5`, where it holds `size` bytes; only its size
    // where it holds another number, told by the file opened without
    // reading it. False with the reason for bvo::Filesystem::lastError()
    // when it can not be read, whatever stands there (a FIFO is never
    // waited on).
    static bool check(const bvo::ConfinedFilesystem& files, const QString& path, const QByteArray& md5, qint64 size,
                      FileCheck* found);
    void clean() override;
};

} // namespace osmero
} // namespace bvo
