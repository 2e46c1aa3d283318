/*
 * Prunes the cache root down to what the cache indexes list. addCache() records the names to keep
 * for each cache folder, then remove() walks the root and asks keeps() about the entries it meets.
 */
#include "update/CacheLeftovers.h"

#include "update/PersistentCache.h"

#include <vornik/FolderPrune.h>
#include <vornik/Logger.h>

#include <QFile>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

CacheLeftovers::CacheLeftovers(const QDir& root) : m_root(QDir::cleanPath(root.absolutePath())) {}

void CacheLeftovers::addCache(unsigned short id, const QList<FileSignature>& listed)
{
    QSet<QByteArray>& kept = m_kept[QByteArray::number(id)];
    kept.clear();
    // The empty set stays under the folder's name, so keeps() knows the folder but finds nothing
    // in it to keep.
    if (listed.isEmpty())
        return;
    // Named as the cache's writers name them on disk.
    kept.insert(QFile::encodeName(PersistentCache::indexFileName(id)));
    for (const FileSignature& signature : listed)
        kept.insert(QFile::encodeName(signature.path()));
}

bool CacheLeftovers::keeps(const bvo::Filesystem::ExploredEntry& entry) const
{
    // Directly in the root, plain files and folders never added are kept.
    if (entry.depth == 1)
        return !S_ISDIR(entry.status.st_mode) || !m_kept.contains(entry.name);
    // Folders are judged by what they hold: one left empty goes.
    if (S_ISDIR(entry.status.st_mode))
        return false;
    const QByteArray path = entry.relativePath();
    // For "7/data/a.bin" the slash is at 1: the set of "7" is searched for "data/a.bin".
    const int slash = path.indexOf('/');
    if (m_kept.value(path.left(slash)).contains(path.mid(slash + 1)))
        return true;
    bvLog(2) << "Removing what an earlier run left in the cache:" << QFile::decodeName(path);
    return false;
}

bool CacheLeftovers::remove() const
{
    if (m_kept.isEmpty())
        return true;
    if (bvo::FolderPrune::run(m_root, [this](const bvo::Filesystem::ExploredEntry& entry) { return keeps(entry); }))
        return true;
    BV_LOG(4, QStringLiteral("Can not remove what earlier runs left in the cache: %1")
                  .arg(bvo::Filesystem::lastError()));
    return false;
}

} // namespace osmero
} // namespace bvo
