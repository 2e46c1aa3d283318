#pragma once

#include "update/AbstractContentCache.h"

namespace bvo {
namespace osmero {

// A cache over a directory this update did not write (the project itself,
// or a directory the environment names): each file is trusted only once
// its digest was computed, on first use, and never read again in the run.
// It never deletes anything.
class LazyContentCache : public AbstractContentCache
{
public:
    using AbstractContentCache::AbstractContentCache;

    bool contains(const CachedFileSignature& entry, QByteArray& computedDigest) const override;
    // The MD5 of the file at `path` (absolute), logged against `expected`;
    // empty when it can not be read.
    static QByteArray digestOf(const QString& path, const QByteArray& expected);
    void clean() override;
};

} // namespace osmero
} // namespace bvo
