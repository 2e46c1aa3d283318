#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/AbstractContentCache.h"
#include "update/CachedFileSignature.h"
#include "update/FileSignatureSized.h"

#include <vornik/VersionNumber.h>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <map>
#include <memory>

namespace bvo {
namespace osmero {


// The resources cache of one update run: every content cache of the run
// (lazy caches over existing directories, persistent caches under the
// project's cache root) and one table of the files they are known to hold.
// It answers whether the content of a signature is available and where,
// registers what downloads and rebuilds put into a cache, and throws the
// caches away at the end of the run.
//
// Used from the update process's thread and from pool workers; every call
// but loadPersistentCaches() takes the manager's lock. modified() follows
// every modified(signature), on the manager's thread (changes made on
// workers meanwhile share one): connect it directly only to slots that do
// not call back into the manager.
//
// Cache ids: lazy caches 0, 1, 2... in creation order; persistent caches
// the number of their directory under the root, 1 to 65535.
class RessourcesManager : public QObject
{
    Q_OBJECT

public:
    // `root` is the project's cache root; nothing is touched on disk.
    explicit RessourcesManager(const QDir& root);
    // Deletes the cache objects; caches not cleaned stay on disk.
    ~RessourcesManager() override;

    // The cache's directory; QDir() when no cache has that id.
    QDir location(const unsigned short& id) const;
    // Where `relativePath` lies in cache `id`: empty when there is no such
    // cache or the path would leave the cache directory. Writers into a
    // cache take their file paths from here.
    QString filePath(const unsigned short& id, const QString& relativePath) const;

    // Registers a lazy cache over `directory`, expected to hold `files` and
    // `scanned` (each checked on first use); returns its id. The disk scan
    // vouches for `scanned`: planning counts on them unchecked (see
    // expects()), and any other digest of their paths in this cache is taken
    // as absent without reading the file. Each size is the one its tree
    // tells: a file that holds another number of bytes is absent, and is
    // not read.
    // Its files are read through `reader` (the game's folder for the cache
    // over the game), by default through `directory` itself.
    unsigned short createLazyCache(const QDir& directory, const QSet<FileSignatureSized>& files,
                                   const QSet<FileSignatureSized>& scanned = {},
                                   const bvo::ConfinedFilesystem* reader = nullptr);
    // Creates a persistent cache under the root, with its directory and
    // index, that expires once `expiry` is installed; returns its id, or 0
    // when every id is taken.
    unsigned short createCache(const bvo::VersionNumber& expiry);
    // Registers the persistent caches earlier runs left under the root, and
    // removes there what no cache index lists (what a run cut short was
    // writing, a cache that holds nothing): a run cut short costs at most
    // the file it was writing, until the next run. False when the root can
    // not be listed. Call only while holding this user's update lock (no
    // other run writes there then), before any worker uses the manager.
    bool loadPersistentCaches();

    // Whether a cache holds a verified file for the signature (a lazy file
    // is checked here, once).
    bool exists(const FileSignature& signature) const;
    // As exists(), but a file the scan vouched for counts without being
    // read: its digest is checked when absolutePath() or file() asks for
    // it, so planning reads nothing.
    bool expects(const FileSignature& signature) const;
    // Checks the signature's unchecked files now, reading them without
    // holding the lock: a worker that runs ahead of a decoder spares it the
    // reading, and the cache's writers do not wait for it.
    void verify(const FileSignature& signature) const;
    // Whether a file of the signature was checked and found to have
    // another digest (or to be missing): it is never handed out.
    bool refused(const FileSignature& signature) const;
    // The verified file's absolute path; a null string when there is none.
    QString absolutePath(const FileSignature& signature) const;
    // The verified file, opened read-only without waiting and without
    // following a link that leads out; null when there is none or what
    // stands there now is refused (see refusal()).
    QSharedPointer<QFile> file(const FileSignature& signature) const;
    // Why a cache did not read what stands at `path` (a FIFO, a link that
    // leads out...), or with no path the first file any cache refused: the
    // file's path and the reason; empty for none.
    QString refusal(const QString& path = QString()) const;

    // Cache `id` now holds the file of the signature. False when there is no
    // such cache or the path is refused.
    bool update(const FileSignature& signature, const unsigned short& id);
    // Forgets the signature in every cache (a persistent cache deletes its
    // file, unless `forget` tells it was moved out).
    void remove(const FileSignature& signature,
                AbstractContentCache::Forget forget = AbstractContentCache::Forget::DeletingTheFile);
    // Forgets the newest entry of `path` in cache `id`; `quiet` emits
    // nothing. False when the cache has no entry of the path.
    bool remove(const QString& path, const unsigned short& id, bool quiet);

    // Every entry held by a persistent cache, with its cache's id; a
    // signature held by two caches is listed twice.
    QMultiHash<FileSignature, unsigned short> persistentCachedFiles() const;

    // End of a pre-installation run: deletes the persistent caches that
    // expire at `version` or earlier (or have no expiry), leaves the others
    // on disk for a later run, and forgets every cache.
    void clean(const bvo::VersionNumber& version);
    // End of a run: deletes every persistent cache directory (lazy ones are
    // left alone), then the root when nothing else is in it, and forgets
    // every cache. Emits nothing.
    void clean();

signals:
    void modified(const bvo::osmero::FileSignature& signature);
    void modified();

private:
    using Entries = QMultiHash<QString, CachedFileSignature>;

    enum class Lookup { Verified, Expected };
    // The newest entry of the signature's path, with its digest, whose file
    // is verified (checked here when needed) or, with Lookup::Expected,
    // vouched for by the scan; end() when none. The caller holds the lock.
    Entries::const_iterator find(const FileSignature& signature, Lookup lookup = Lookup::Verified) const;
    // Whether the scan vouched for another digest of the entry's path in the
    // entry's cache, not refused since: the entry can not be there.
    bool isDisplaced(Entries::const_iterator entry) const;
    // The newest entry of `path` in cache `c`, whatever its digest; end()
    // when none. The caller holds the lock.
    Entries::const_iterator entryIn(const QString& path, const AbstractContentCache* c) const;
    // modified(signature), then modified() on the manager's thread.
    void announce(const FileSignature& signature);
    AbstractContentCache* cache(unsigned short id) const;
    // A root left empty by a clean goes with the caches.
    void removeRootIfEmpty() const;
    bool isUsedId(unsigned short id) const;

    std::map<unsigned short, std::unique_ptr<AbstractContentCache>> m_caches;
    Entries m_entries; // a path's entries are visited newest first
    unsigned short m_lazyCacheCounter = 0;
    const QDir m_root;
    mutable QReadWriteLock m_lock;
    QAtomicInt m_modifiedPosted{0};
};

} // namespace osmero
} // namespace bvo
