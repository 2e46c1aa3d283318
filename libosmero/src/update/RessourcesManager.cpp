/*
 * Answers lookups from one table of entries keyed by relative path, where each entry points to a
 * cache object that the id map owns. A lookup walks the entries of one path, newest first, and
 * stores what a disk check finds in the entry, so later calls need no second read. Calls that add
 * or drop entries hold the lock exclusively, while queries share it. Entries hold plain pointers,
 * so a cache may leave the map only together with its entries, as both clean() variants do.
 * Changes to single entries are announced while the exclusive lock is still held.
 */
#include "update/RessourcesManager.h"

#include "update/CacheLeftovers.h"
#include "update/FileCheck.h"
#include "update/LazyContentCache.h"
#include "update/PersistentCache.h"

#include <vornik/Logger.h>

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaType>
#include <QRandomGenerator>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

namespace bvo {
namespace osmero {

namespace {

// The largest number an unsigned short holds. Persistent ids run from 1 up to it, which leaves 0
// free to mean "no id".
constexpr unsigned int MaxCacheId = 65535;

// The id of a persistent cache directory: its name is the id in plain
// decimal, as createCache writes it; 0 for any other name.
unsigned short persistentCacheId(const QString& name)
{
    bool ok = false;
    const unsigned int id = name.toUInt(&ok, 10);
    // Converting back to text refuses spellings that parse but are not what createCache writes:
    // "007" gives 7, whose text "7" differs, so the result is 0. "70000" fails the range test
    // before the cast could wrap it.
    if (!ok || id == 0 || id > MaxCacheId || QString::number(id) != name)
        return 0;
    return static_cast<unsigned short>(id);
}

} // namespace

RessourcesManager::RessourcesManager(const QDir& root) : m_root(root)
{
    // A queued connection copies its arguments through the meta-type system, which needs the type
    // registered under the name the signal uses. modified(signature) can be emitted on a worker,
    // so this must happen before the first change.
    if (QMetaType::type("bvo::osmero::FileSignature") == QMetaType::UnknownType)
        qRegisterMetaType<FileSignature>("bvo::osmero::FileSignature");
}

// Called with the write lock held. The lock is not recursive, so a slot that runs directly inside
// these emits and calls back into the manager would block on it.
void RessourcesManager::announce(const FileSignature& signature)
{
    emit modified(signature);
    // On the manager's own thread the general signal goes out at once and leaves the flag alone; a
    // call that a worker posted earlier still arrives separately.
    if (QThread::currentThread() == thread()) {
        emit modified();
        return;
    }
    // From a worker, one modified() waits on the manager's thread for any
    // number of changes: a thread that lags behind gathers no queue of
    // them. The flag drops before the signal, so a later change posts anew.
    // Nothing is posted for no one.
    static const QMetaMethod anyChange = QMetaMethod::fromSignal(qOverload<>(&RessourcesManager::modified));
    // The connection test comes first so that the flag is not raised when no call is posted to
    // lower it. Example: three workers announce before the event loop runs; the first swaps 0 for
    // 1 and posts, the other two read 1 and post nothing, so one modified() covers all three.
    if (isSignalConnected(anyChange) && m_modifiedPosted.fetchAndStoreOrdered(1) == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_modifiedPosted.storeRelease(0);
                emit modified();
            },
            Qt::QueuedConnection);
}

RessourcesManager::~RessourcesManager() = default;

// The caller holds the lock. The pointer stays owned by the map, so it must not be used once the
// lock is released.
AbstractContentCache* RessourcesManager::cache(unsigned short id) const
{
    const auto it = m_caches.find(id);
    return it == m_caches.end() ? nullptr : it->second.get();
}

bool RessourcesManager::isUsedId(unsigned short id) const
{
    return m_caches.count(id) != 0;
}

QDir RessourcesManager::location(const unsigned short& id) const
{
    QReadLocker lock(&m_lock);
    const AbstractContentCache* c = cache(id);
    return c ? c->location() : QDir();
}

QString RessourcesManager::filePath(const unsigned short& id, const QString& relativePath) const
{
    QReadLocker lock(&m_lock);
    const AbstractContentCache* c = cache(id);
    return c ? c->filePath(relativePath) : QString();
}

unsigned short RessourcesManager::createLazyCache(const QDir& directory, const QSet<FileSignatureSized>& files,
                                                  const QSet<FileSignatureSized>& scanned,
                                                  const bvo::ConfinedFilesystem* reader)
{
    QWriteLocker lock(&m_lock);
    // Never replaces a cache: its entries would point to a deleted object.
    while (isUsedId(m_lazyCacheCounter))
        ++m_lazyCacheCounter;
    // Lazy and persistent caches share one id space. With the counter at 1 and a persistent cache
    // 1 already loaded, the loop above moves on to 2; this cache gets 2 and the counter becomes 3.
    const unsigned short id = m_lazyCacheCounter++;
    auto* lazy = new LazyContentCache(directory, id, reader);
    m_caches[id].reset(lazy);
    // Each file is made known to the cache and to the manager's table with the same entry. Nothing
    // is read here: the size and the expected flag travel with the entry for later checks.
    const auto add = [this, lazy](const FileSignatureSized& signature, bool expected) {
        const CachedFileSignature entry(signature, lazy, expected, qint64(signature.size()));
        lazy->update(entry);
        m_entries.insert(signature.path(), entry);
    };
    // A signature in both sets is entered once, as expected: scanned {a, b} with files {b, c}
    // gives a and b expected, c not, and a count of 3. Entries from `files` go in later and are
    // therefore visited first, which is why find() asks isDisplaced() before it reads one.
    int count = scanned.size();
    for (const FileSignatureSized& signature : scanned)
        add(signature, true);
    for (const FileSignatureSized& signature : files) {
        if (!scanned.contains(signature)) {
            add(signature, false);
            ++count;
        }
    }
    bvLog(0) << "create lazy cache " << count << directory.absolutePath();
    return id;
}

unsigned short RessourcesManager::createCache(const bvo::VersionNumber& expiry)
{
    QWriteLocker lock(&m_lock);
    // A random start, then the next free number: no id of a registered cache
    // and no name that exists under the root.
    const unsigned int start = QRandomGenerator::global()->bounded(1u, MaxCacheId + 1);
    // Tries each id once and never yields 0. With start 65535 the first id is 65534 % 65535 + 1 =
    // 65535, and the next is 65535 % 65535 + 1 = 1.
    for (unsigned int i = 0; i < MaxCacheId; ++i) {
        const auto id = static_cast<unsigned short>((start - 1 + i) % MaxCacheId + 1);
        if (isUsedId(id))
            continue;
        const QString candidate = m_root.absoluteFilePath(QString::number(id));
        const QFileInfo info(candidate);
        // exists() follows links and is false for one whose target is gone, so the link itself is
        // tested too; otherwise its name would pass for free.
        if (info.exists() || info.isSymLink())
            continue;
        auto* persistent = new PersistentCache(QDir(candidate), id);
        m_caches[id].reset(persistent);
        // A cache whose index can not be written is logged and works in memory.
        persistent->setExpiratyVersion(expiry);
        return id;
    }
    BV_LOG(6, QStringLiteral("No free cache id under %1").arg(m_root.absolutePath()));
    return 0;
}

bool RessourcesManager::loadPersistentCaches()
{
    // Takes no lock, although it fills both tables: it relies on running before any worker uses
    // the manager.
    if (!m_root.exists())
        return false;
    CacheLeftovers leftovers(m_root);
    // Symbolic links are left out: every cache lies inside the root.
    const QFileInfoList directories =
        m_root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : directories) {
        const unsigned short id = persistentCacheId(info.fileName());
        if (id == 0 || isUsedId(id))
            continue;
        bvLog(2) << "Loading cache from " << info.filePath();
        const QDir directory(info.absoluteFilePath());
        // A directory without its index file is reported as a cache that lists no files, and no
        // cache object is made for it.
        if (!QFileInfo(directory.absoluteFilePath(PersistentCache::indexFileName(id))).isFile()) {
            leftovers.addCache(id, {});
            continue;
        }
        std::unique_ptr<PersistentCache> persistent(new PersistentCache(directory, id));
        const QList<FileSignature> files = persistent->loadFromFile();
        // Reported before the test for an empty list, so that a cache whose index yields nothing
        // is known to the leftovers as well. Its object is then dropped at the end of this pass.
        leftovers.addCache(id, files);
        if (files.isEmpty())
            continue;
        // Must come before the move below, which leaves `persistent` null. The entries stay right
        // afterwards because moving the owner does not move the cache object.
        for (const FileSignature& signature : files)
            m_entries.insert(signature.path(), CachedFileSignature(signature, persistent.get()));
        m_caches[id] = std::move(persistent);
    }
    // Runs once, after the loop, when the lists of all loaded caches have been handed over.
    leftovers.remove();
    return true;
}

bool RessourcesManager::isDisplaced(Entries::const_iterator entry) const
{
    // Only an entry in the same cache counts, as two directories may well hold different files at
    // one path. If the scan vouched for digest X of a path in cache 0, an entry with digest Y
    // there is displaced, but one with digest Y in cache 3 is not.
    for (auto other = m_entries.constFind(entry.key()); other != m_entries.constEnd() && other.key() == entry.key();
         ++other) {
        const CachedFileSignature& o = other.value();
        if (o.cache() == entry.value().cache() && o.md5() != entry.value().md5() && o.isExpected() && o.isPromised())
            return true;
    }
    return false;
}

RessourcesManager::Entries::const_iterator RessourcesManager::find(const FileSignature& signature, Lookup lookup) const
{
    for (auto it = m_entries.constFind(signature.path()); it != m_entries.constEnd() && it.key() == signature.path();
         ++it) {
        const CachedFileSignature& entry = it.value();
        // Passes over other digests, files already checked and refused, and entries without a
        // cache. Callers may therefore use the cache of a returned entry without a null test.
        if (entry.md5() != signature.md5() || (entry.isChecked() && !entry.isValid()) || !entry.cache())
            continue;
        // Returns before any disk access. A Verified lookup goes on to contains() for the same
        // entry, so expects() can be true where exists() is later false.
        if (lookup == Lookup::Expected && entry.isPromised())
            return it;
        // One file per path: the one the scan vouched for rules this one out
        // without reading it.
        if (!entry.isChecked() && isDisplaced(it))
            continue;
        FileCheck looked;
        // May read the file while the caller holds the lock, which keeps writers waiting; verify()
        // exists to do that reading beforehand.
        const bool found = entry.cache()->contains(entry, &looked);
        // One directory holds one file per path: this check settles the
        // other entries of the path in the same cache that it can.
        for (auto other = m_entries.constFind(signature.path());
             other != m_entries.constEnd() && other.key() == signature.path(); ++other) {
            bool valid = false;
            if (other == it || other.value().cache() != entry.cache() || !looked.settles(other.value(), &valid))
                continue;
            other.value().setChecked(true);
            other.value().setValid(valid);
        }
        if (found)
            return it;
    }
    return m_entries.constEnd();
}

bool RessourcesManager::exists(const FileSignature& signature) const
{
    QReadLocker lock(&m_lock);
    return find(signature) != m_entries.constEnd();
}

bool RessourcesManager::expects(const FileSignature& signature) const
{
    QReadLocker lock(&m_lock);
    return find(signature, Lookup::Expected) != m_entries.constEnd();
}

void RessourcesManager::verify(const FileSignature& signature) const
{
    const AbstractContentCache* owner = nullptr; // compared only, never used outside the lock
    QString path;
    qint64 size = -1;
    bvo::ConfinedFilesystem reader;
    {
        // Copies out what the read needs, so that the file can be read after the lock is released,
        // when the cache may already be gone.
        QReadLocker lock(&m_lock);
        for (auto it = m_entries.constFind(signature.path());
             it != m_entries.constEnd() && it.key() == signature.path(); ++it) {
            const CachedFileSignature& entry = it.value();
            // Only lazy checks read the file; the base cache trusts its entries.
            if (entry.md5() == signature.md5() && !entry.isChecked()
                && dynamic_cast<const LazyContentCache*>(entry.cache())) {
                owner = entry.cache();
                path = owner->filePath(signature.path());
                size = entry.size();
                reader = owner->files();
                break;
            }
        }
    }
    if (!owner || path.isEmpty())
        return;
    FileCheck looked;
    const bool read = LazyContentCache::check(reader, path, signature.md5(), size, &looked);

    // One directory holds one file per path: the look settles the entries
    // of the path in that cache that no one checked meanwhile, and that it
    // can.
    QReadLocker lock(&m_lock);
    // The table is searched afresh because it may have changed during the read. `settled` also
    // ensures that a refusal is passed to the cache once, however many entries this look settles.
    bool settled = false;
    for (auto it = m_entries.constFind(signature.path()); it != m_entries.constEnd() && it.key() == signature.path();
         ++it) {
        const CachedFileSignature& entry = it.value();
        bool valid = false;
        if (entry.cache() != owner || entry.isChecked() || !looked.settles(entry, &valid))
            continue;
        // The cache still stands: this thread's reason is kept with it.
        if (!read && !settled)
            owner->refuseUnlessMissing(signature.path());
        settled = true;
        // The verdict is stored before the flag that announces it. Another thread sharing the lock
        // could otherwise see a checked entry without its verdict and take it for refused.
        entry.setValid(valid);
        entry.setChecked(true);
    }
}

bool RessourcesManager::refused(const FileSignature& signature) const
{
    QReadLocker lock(&m_lock);
    // Looks only at verdicts already stored and starts no check, so an unchecked entry does not
    // count. One refused copy is enough, even when another cache holds a valid one.
    for (auto it = m_entries.constFind(signature.path()); it != m_entries.constEnd() && it.key() == signature.path();
         ++it) {
        if (it.value().md5() == signature.md5() && it.value().isChecked() && !it.value().isValid())
            return true;
    }
    return false;
}

QString RessourcesManager::absolutePath(const FileSignature& signature) const
{
    QReadLocker lock(&m_lock);
    const auto it = find(signature);
    if (it == m_entries.constEnd())
        return QString();
    return it.value().cache()->filePath(signature.path());
}

QSharedPointer<QFile> RessourcesManager::file(const FileSignature& signature) const
{
    QReadLocker lock(&m_lock);
    const auto it = find(signature);
    if (it == m_entries.constEnd())
        return QSharedPointer<QFile>();
    return it.value().cache()->open(signature.path());
}

QString RessourcesManager::refusal(const QString& path) const
{
    QReadLocker lock(&m_lock);
    // The map is ordered by id, so the reason from the cache with the lowest id wins.
    for (const auto& idAndCache : m_caches) {
        const QString reason = idAndCache.second->refusal(path);
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

bool RessourcesManager::update(const FileSignature& signature, const unsigned short& id)
{
    QWriteLocker lock(&m_lock);
    AbstractContentCache* c = cache(id);
    if (!c || c->filePath(signature.path()).isEmpty())
        return false;
    for (auto it = m_entries.find(signature.path()); it != m_entries.end() && it.key() == signature.path(); ++it) {
        if (it.value().cache() != c || it.value().md5() == signature.md5())
            continue;
        // Changed on a copy, so the table keeps the old entry if the cache declines the new one.
        // When no entry could be replaced, a fresh one is tried below.
        CachedFileSignature changed = it.value();
        changed.setMd5(signature.md5());
        // The size the tree told was the old content's.
        changed.setSize(-1);
        if (c->update(changed)) {
            it.value() = changed;
            announce(changed);
            return true;
        }
    }
    const CachedFileSignature entry(signature, c);
    if (!c->update(entry))
        return false;
    m_entries.insert(signature.path(), entry);
    announce(entry);
    return true;
}

void RessourcesManager::remove(const FileSignature& signature, AbstractContentCache::Forget forget)
{
    QWriteLocker lock(&m_lock);
    bool removed = false;
    for (auto it = m_entries.find(signature.path()); it != m_entries.end() && it.key() == signature.path();) {
        // An entry is erased only once its cache has agreed to the removal. The loop goes on
        // through the remaining caches, and a single announcement covers them all.
        if (it.value().md5() == signature.md5() && it.value().cache() && it.value().cache()->remove(it.value(), forget)) {
            it = m_entries.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        announce(signature);
}

RessourcesManager::Entries::const_iterator RessourcesManager::entryIn(const QString& path,
                                                                     const AbstractContentCache* c) const
{
    auto it = m_entries.constFind(path);
    while (it != m_entries.constEnd() && it.key() == path && it.value().cache() != c)
        ++it;
    // The loop stops at a match or past the last entry of the path, where the iterator may stand
    // on another path; the key test tells the two apart. `c` must not be null, or an entry without
    // a cache would match.
    return it != m_entries.constEnd() && it.key() == path ? it : m_entries.constEnd();
}

bool RessourcesManager::remove(const QString& path, const unsigned short& id, bool quiet)
{
    // Asked before each file a download writes, mostly of a path no cache
    // holds: settled under the shared lock, the others go on meanwhile.
    {
        QReadLocker lock(&m_lock);
        const AbstractContentCache* c = cache(id);
        if (!c || entryIn(path, c) == m_entries.constEnd())
            return false;
    }
    QWriteLocker lock(&m_lock);
    // Cache and entry are looked up again, since another thread may have changed both between the
    // two locks: a shared lock can not be turned into an exclusive one.
    AbstractContentCache* c = cache(id);
    const auto it = c ? entryIn(path, c) : m_entries.constEnd();
    if (it == m_entries.constEnd())
        return false;
    // Copied because erasing destroys the entry before it is announced.
    const FileSignature signature = it.value();
    if (c->remove(it.value(), AbstractContentCache::Forget::DeletingTheFile))
        m_entries.erase(it);
    if (!quiet)
        announce(signature);
    return true;
}

QMultiHash<FileSignature, unsigned short> RessourcesManager::persistentCachedFiles() const
{
    QReadLocker lock(&m_lock);
    QMultiHash<FileSignature, unsigned short> files;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        const AbstractContentCache* c = it.value().cache();
        // The cast gives null for lazy caches and for entries without a cache, so both are left
        // out.
        if (dynamic_cast<const PersistentCache*>(c))
            files.insert(it.value(), c->id());
    }
    return files;
}

void RessourcesManager::clean(const bvo::VersionNumber& version)
{
    QWriteLocker lock(&m_lock);
    QSet<AbstractContentCache*> expired;
    for (const auto& idAndCache : m_caches) {
        auto* persistent = dynamic_cast<PersistentCache*>(idAndCache.second.get());
        // An expiry equal to `version` counts as expired: with version 2.0, a cache expiring at
        // 2.0 goes and one expiring at 2.1 stays.
        if (persistent && !(persistent->expiratyVersion() > version))
            expired.insert(persistent);
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        AbstractContentCache* c = it.value().cache();
        if (expired.contains(c) && c->remove(it.value(), AbstractContentCache::Forget::DeletingTheFile)) {
            const FileSignature signature = it.value();
            it = m_entries.erase(it);
            announce(signature);
        } else {
            ++it;
        }
    }
    // The others stay on disk, index included, for a later run.
    for (AbstractContentCache* c : qAsConst(expired))
        c->clean();
    // Destroys the cache objects that remaining entries still point to, so the entries are cleared
    // under the same lock.
    m_caches.clear();
    m_entries.clear();
    removeRootIfEmpty();
}

void RessourcesManager::clean()
{
    QWriteLocker lock(&m_lock);
    for (auto& idAndCache : m_caches)
        idAndCache.second->clean();
    m_caches.clear();
    m_entries.clear();
    removeRootIfEmpty();
}

void RessourcesManager::removeRootIfEmpty() const
{
    // Only an empty directory goes: what a run keeps for the next stays.
    QDir().rmdir(m_root.absolutePath());
}

} // namespace osmero
} // namespace bvo
