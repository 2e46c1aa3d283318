#pragma once

#include "update/AbstractContentCache.h"

namespace bvo {
namespace osmero {

// A cache over a directory this update did not write (the project itself,
// or a directory the environment names): each file is trusted only once
// its digest was computed, on first use, and never read again in the run.
// It never deletes anything. Its files are read without following a link
// that leads out or waiting on a FIFO; what it refuses to read is kept as
// the cache's refusal.
class LazyContentCache : public AbstractContentCache
{
public:
    using AbstractContentCache::AbstractContentCache;

    bool contains(const CachedFileSignature& entry, QByteArray& computedDigest) const override;
    // The MD5 of the regular file at `path` (absolute), read through
    // `files` and logged against `expected`; false with the reason for
    // bvo::Filesystem::lastError() when it can not be read, whatever stands
    // there (a FIFO is never waited on).
    static bool digestOf(const bvo::ConfinedFilesystem& files, const QString& path, const QByteArray& expected,
                         QByteArray* digest);
    void clean() override;
};

} // namespace osmero
} // namespace bvo
