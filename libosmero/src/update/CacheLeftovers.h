#pragma once

#include <bvo/osmero/FileSignature.h>

#include <vornik/Filesystem.h>

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace bvo {
namespace osmero {

// What runs cut short (a kill, a crash, a power cut) left in the project's
// cache root that no cache index holds: the file a download or a rebuild
// was writing, a cache folder whose index was never written, a cache whose
// index lists nothing any more. A run makes and writes caches only while it
// holds this user's update lock, and keeps the lock until its last
// operation has ended: whoever holds the lock knows that nothing there is
// being written, and only such a run may call remove().
class CacheLeftovers
{
public:
    explicit CacheLeftovers(const QDir& root);

    // The cache folder `id`, whose index lists `listed` (nothing where it
    // has no index): the files listed stay, with the index; the rest of
    // the folder goes, and the folder with it when nothing is listed.
    void addCache(unsigned short id, const QList<FileSignature>& listed);
    // Removes from the cache folders added what they do not keep; anything
    // else in the root stays as it is. Nothing is followed out of the root,
    // which is taken only while it is this user's own. False, logged, when
    // something could not be removed.
    bool remove() const;

private:
    bool keeps(const bvo::Filesystem::ExploredEntry& entry) const;

    const QString m_root;
    // By the cache folder's name: the index and the paths it lists, as the
    // disk names them.
    QHash<QByteArray, QSet<QByteArray>> m_kept;
};

} // namespace osmero
} // namespace bvo
