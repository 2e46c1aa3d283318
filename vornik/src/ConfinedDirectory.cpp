/*
 * Reaches entries below one directory through open descriptors instead of whole paths. root()
 * opens the directory on first use and keeps it; reach() and open() walk down from it under the
 * inside link rule and hand back a folder with a name in it, or the folder itself. The folder
 * reached last is remembered to spare the next walk. m_mutex guards the root, its resolved path
 * and that memory; the helpers lock it for themselves, except openRoot(), which root() calls with
 * it held.
 */
#include <vornik/ConfinedDirectory.h>

#include "EntryActions.h"
#include "EntryTree.h"
#include "FilesystemFailure.h"

#include <vornik/DiskName.h>
#include <vornik/UserRights.h>

#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

Descriptor duplicate(int descriptor)
{
    // The copy is closed on its own, so a caller may drop it while the kept descriptor stays open.
    // Close-on-exec keeps it out of child processes.
    return Descriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

// The folder at a resolved path, walked from "/" without following any
// name; invalid with the reason when a name on the way is missing or a link.
Descriptor openResolved(const QByteArray& path)
{
    PathWalk walk(path, LinkRule::none(), PathWalk::FolderLast);
    if (!walk.reached()) {
        // A refused link is reported as ELOOP whatever the walk's own error says; other stops pass
        // on theirs.
        FilesystemFailure::failed(DiskName::text(walk.stoppedAt()),
                                  walk.stop() == PathWalk::Refused ? ELOOP : walk.error());
        return Descriptor();
    }
    return PathWalk::readable(walk.takeEntry().get());
}

} // namespace

ConfinedDirectory::ConfinedDirectory(const QString& directory, Opening opening)
    : m_path(directory), m_opening(opening)
{
}

// With an identity expected, the folder has to be there already and be that very one. Here `owner`
// only serves the message given when it is another.
ConfinedDirectory::ConfinedDirectory(const QString& directory, Opening opening, const Identity& expected, uid_t owner)
    : m_path(directory), m_opening(opening), m_expecting(true), m_expected(expected), m_owner(owner)
{
}

// Takes over a folder that is already open: while it is valid, root() returns it and openRoot()
// never walks to it.
ConfinedDirectory::ConfinedDirectory(const QString& directory, Descriptor folder, const QByteArray& resolved)
    : m_path(directory), m_opening(RefuseLinks), m_root(std::move(folder)), m_resolved(resolved)
{
}

// Starts from an open folder above: openRoot() later walks only `below` from there, follows no
// link, and wants the folder reached to belong to `owner` unless that is uid_t(-1).
ConfinedDirectory::ConfinedDirectory(const QString& directory, Descriptor above, const QByteArray& aboveResolved,
                                     const QByteArray& below, uid_t owner)
    : m_path(directory),
      m_opening(RefuseLinks),
      m_owner(owner),
      m_above(std::move(above)),
      m_aboveResolved(aboveResolved),
      m_below(below)
{
}

bool ConfinedDirectory::holds(const QString& path) const
{
    return PathWalk::isAtOrBelow(path, m_path);
}

bool ConfinedDirectory::open() const
{
    return root(PathWalk::FindOnly) >= 0;
}

bool ConfinedDirectory::opened(QString* resolved, Identity* identity) const
{
    const int directory = root(PathWalk::FindOnly);
    struct stat status;
    if (directory < 0)
        return false;
    if (::fstat(directory, &status) != 0)
        return FilesystemFailure::failed(m_path, errno);
    // Locked only after root() has returned, since root() takes the same mutex.
    QMutexLocker lock(&m_mutex);
    *resolved = QFile::decodeName(m_resolved);
    *identity = {status.st_dev, status.st_ino};
    return true;
}

// Takes away the directory itself. A folder can only be removed by its name in the one above, so
// that one is opened from the resolved path, and the identity noted at the start tells whether the
// name still means the same folder. The contents go through the kept descriptor, which stays on
// the folder even if it is renamed meanwhile.
bool ConfinedDirectory::remove(bool recursive, const Identity* expected) const
{
    QString resolved;
    Identity identity;
    if (!opened(&resolved, &identity))
        return false;
    if (expected && !(*expected == identity))
        return FilesystemFailure::failed(m_path, QStringLiteral("is no longer the folder that was opened there"), EXDEV);
    QByteArray names;
    {
        QMutexLocker lock(&m_mutex);
        names = m_resolved;
    }
    // "/srv/data" gives "/srv" as the folder above and "data" as the name. "/" leaves no name and
    // is refused with EBUSY.
    const int slash = names.lastIndexOf('/');
    const QByteArray name = names.mid(slash + 1);
    if (name.isEmpty())
        return FilesystemFailure::failed(m_path, EBUSY);
    const Descriptor above = openResolved(names.left(slash));
    if (!above.isValid())
        return false;
    // Looked at without following links: a link under the name does not count as the folder, even
    // one that leads back to it.
    const auto stillThere = [&] {
        struct stat status;
        return ::fstatat(above.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)
               && Identity{status.st_dev, status.st_ino} == identity;
    };
    const int directory = root(PathWalk::FindOnly);
    // The remembered folder lies in the tree about to go, so its descriptors are let go first.
    forgetFolders();
    // Without `recursive` the contents are left alone, and the final unlinkat fails if there are
    // any.
    const bool emptied = !recursive || EntryActions::forEach(directory, m_path, [&](const QByteArray& child) {
        return EntryTree::removeTree({directory, child, m_path + QLatin1Char('/') + QFile::decodeName(child)});
    });
    if (!emptied)
        return false;
    // rmdir takes only an empty folder: one swapped in after this look
    // holding anything stays.
    if (!stillThere())
        return FilesystemFailure::failed(m_path, QStringLiteral("is no longer the folder that was opened there"), EXDEV);
    return ::unlinkat(above.get(), name.constData(), AT_REMOVEDIR) == 0 || FilesystemFailure::failed(m_path, errno);
}

// The descriptor returned still belongs to m_root: callers borrow it and must not close it. After
// a failure m_root stays invalid, so the next call tries again.
int ConfinedDirectory::root(PathWalk::Making making) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_root.isValid() && !openRoot(making))
        return -1;
    return m_root.get();
}

// Needs m_mutex held. m_root and m_resolved are set together at the end, once every check has
// passed, so a failure changes neither.
bool ConfinedDirectory::openRoot(PathWalk::Making making) const
{
    // Walked from "/" link by link: a link is followed only as the system
    // follows it for this process (never another user's trap in a folder
    // anyone may write), or with RefuseLinks not at all. What is missing is
    // made as the walk below makes folders.
    const PathWalk::Making walkMade = m_expecting ? PathWalk::FindOnly : making;
    // A folder with an expected identity is not made when missing: a new one would not be the one
    // that was opened before.
    PathWalk walk = m_above.isValid()
                        ? PathWalk(m_above.get(), m_aboveResolved, m_below, LinkRule::none(), PathWalk::FolderLast,
                                   walkMade)
                        : PathWalk(QFile::encodeName(m_path),
                                   m_opening == FollowLinks ? LinkRule::asSystem() : LinkRule::none(),
                                   PathWalk::FolderLast, walkMade);
    switch (walk.stop()) {
    case PathWalk::Reached:
        break;
    case PathWalk::TooManyLinks:
        return FilesystemFailure::failed(m_path, ELOOP);
    case PathWalk::Refused:
        // With RefuseLinks the message names the link that was met; otherwise it names the
        // directory, with the reason the link rule gave.
        return m_opening == RefuseLinks ? FilesystemFailure::failed(DiskName::text(walk.stoppedAt()), ELOOP)
                                        : FilesystemFailure::failed(m_path, walk.reason(), ELOOP);
    default:
        return FilesystemFailure::failed(DiskName::text(walk.stoppedAt()), walk.error());
    }
    // The path of the folder with its links resolved. It becomes m_resolved, from which later
    // walks start and which pathOf() cuts off again.
    const QByteArray reached = walk.stoppedAt();
    Descriptor folder = PathWalk::readable(walk.takeEntry().get());
    struct stat status;
    if (!folder.isValid() || (m_expecting && ::fstat(folder.get(), &status) != 0))
        return FilesystemFailure::failed(m_path, errno);
    if (m_expecting && !(Identity{status.st_dev, status.st_ino} == m_expected))
        return FilesystemFailure::failed(m_path,
                                         QStringLiteral("is %1, not the folder that was opened there, which is %2")
                                             .arg(UserRights::whose(status.st_uid), UserRights::whose(m_owner)),
                                         EXDEV);
    // Applies only to a folder reached from one above. `status` is filled anew, as the fstat
    // before it runs only when an identity is expected.
    if (m_above.isValid() && m_owner != uid_t(-1) && (::fstat(folder.get(), &status) != 0 || status.st_uid != m_owner))
        return FilesystemFailure::failed(m_path,
                                         QStringLiteral("is %1, not %2 as the run decided")
                                             .arg(UserRights::whose(status.st_uid), UserRights::whose(m_owner)),
                                         EXDEV);
    m_root = std::move(folder);
    m_resolved = reached;
    return true;
}

// Finds the folder that holds `path` and the name in it, and leaves the entry itself to the
// caller. The last name may be missing, so that something can be created there; a missing folder
// before it is made or refused as `making` says. The directory itself is refused, as it is no
// entry of its own.
bool ConfinedDirectory::reach(const QString& path, PathWalk::LastName last, PathWalk::Making making, Place* place) const
{
    if (!holds(path) || path == m_path)
        return FilesystemFailure::failed(path, liesOutside(), EXDEV);
    const int directory = root(making);
    if (directory < 0)
        return false;
    // With "/srv/a" as the directory, "/srv/a/x/y" gives below "/x/y", folder "/x" and name "y".
    const QByteArray below = QFile::encodeName(path.mid(m_path.size()));
    const int slash = below.lastIndexOf('/');
    const QByteArray folder = below.left(slash);
    const QByteArray name = below.mid(slash + 1);
    // Most files go where the one before went: the folder reached then is
    // taken again, unless the name is a link to follow.
    Descriptor known = lastFolder(folder);
    char byte;
    // readlinkat succeeds only on a link, and one byte of room is enough to ask. A file, a folder
    // or a missing name takes the short way; an empty name, "." and ".." are left to the walk.
    if (known.isValid() && !name.isEmpty() && name != "." && name != ".."
        && (last == PathWalk::KeepLast || ::readlinkat(known.get(), name.constData(), &byte, 1) < 0)) {
        place->folder = std::move(known);
        place->name = name;
        place->path = path;
        return true;
    }
    PathWalk walk = walkBelow(directory, below, last, making);
    // One missing name is the last one alone, so its folder is there. Two or more mean that a
    // folder on the way is missing too.
    const bool leafMissing = walk.stop() == PathWalk::Missing && walk.missing().size() == 1;
    if (!walk.reached() && !leafMissing)
        return failedWalk(walk, path);
    if (walk.name().isEmpty()) // the path was the directory itself
        return FilesystemFailure::failed(m_path, EISDIR);
    // Taken from the walk and not from `below`: a link followed at the end leads to another name,
    // perhaps in another folder.
    place->name = walk.name();
    place->path = pathOf(walk.stoppedAt());
    const bool direct = !walk.followedLinks();
    Descriptor parent;
    QByteArray nameInParent;
    const Descriptor reached = walk.takeFolder(&parent, &nameInParent);
    place->folder = PathWalk::readable(reached.get());
    if (!place->folder.isValid())
        return FilesystemFailure::failed(path, errno);
    // Only a walk without links is remembered. lastFolder() checks the folder in its parent and
    // would not notice a link on the way that has since been pointed elsewhere.
    if (direct)
        rememberFolder(folder, place->folder.get(), std::move(parent), nameInParent);
    return true;
}

// Hands out a copy of the remembered folder, or an invalid descriptor when it can not be used. No
// failure is recorded, as reach() then simply walks.
Descriptor ConfinedDirectory::lastFolder(const QByteArray& folder) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_lastFolder.isValid() || m_lastFolderNames != folder)
        return Descriptor();
    // Only while it still stands where it was reached: a folder removed or
    // moved away since (by anyone) is not taken again.
    struct stat status;
    // Device and inode together tell the folder from a new one made under the same name. Without a
    // parent there is no name to look up, and the folder is taken as it is.
    if (m_lastFolderParent.isValid()
        && (::fstatat(m_lastFolderParent.get(), m_lastFolderName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || status.st_dev != m_lastFolderDevice || status.st_ino != m_lastFolderInode))
        return Descriptor();
    return duplicate(m_lastFolder.get());
}

void ConfinedDirectory::rememberFolder(const QByteArray& folder, int descriptor, Descriptor parent,
                                       const QByteArray& name) const
{
    struct stat status;
    // Done before the lock is taken, because forgetFolders() takes it itself.
    if (::fstat(descriptor, &status) != 0)
        return forgetFolders();
    QMutexLocker lock(&m_mutex);
    // A copy of its own, since the caller's descriptor is closed along with its Place.
    m_lastFolder = duplicate(descriptor);
    m_lastFolderNames = folder;
    m_lastFolderParent = std::move(parent);
    m_lastFolderName = name;
    m_lastFolderDevice = status.st_dev;
    m_lastFolderInode = status.st_ino;
}

// To be called when a folder is removed or moved. The device and inode may stay as they are:
// lastFolder() stops at the invalid m_lastFolder before it compares them.
void ConfinedDirectory::forgetFolders() const
{
    QMutexLocker lock(&m_mutex);
    m_lastFolder = Descriptor();
    m_lastFolderNames.clear();
    m_lastFolderParent = Descriptor();
    m_lastFolderName.clear();
}

// Unlike reach(), this takes the directory's own path too, for which the part below is empty, and
// the last name has to be a folder as well.
Descriptor ConfinedDirectory::open(const QString& path, PathWalk::Making making) const
{
    if (!holds(path)) {
        FilesystemFailure::failed(path, liesOutside(), EXDEV);
        return Descriptor();
    }
    const int directory = root(making);
    if (directory < 0)
        return Descriptor();
    PathWalk walk = walkBelow(directory, QFile::encodeName(path.mid(m_path.size())), PathWalk::FolderLast, making);
    if (!walk.reached()) {
        failedWalk(walk, path);
        return Descriptor();
    }
    Descriptor folder = PathWalk::readable(walk.takeEntry().get());
    if (!folder.isValid())
        FilesystemFailure::failed(path, errno);
    return folder;
}

PathWalk ConfinedDirectory::walkBelow(int directory, const QByteArray& below, PathWalk::LastName last,
                                      PathWalk::Making making) const
{
    // Copied out so that the mutex is not held during the walk. root() must have succeeded before,
    // as it is what fills m_resolved.
    QByteArray resolved;
    {
        QMutexLocker lock(&m_mutex);
        resolved = m_resolved;
    }
    return PathWalk(directory, resolved, below, LinkRule::inside(), last, making);
}

QString ConfinedDirectory::liesOutside() const
{
    return QStringLiteral("lies outside \"%1\"").arg(m_path);
}

// Puts a resolved path back under the name the directory was given: if "/data" resolved to
// "/mnt/d", then "/mnt/d/x" becomes "/data/x". With "/" as the resolved root nothing is cut, or
// "/x" would lose its slash.
QString ConfinedDirectory::pathOf(const QByteArray& resolved) const
{
    QMutexLocker lock(&m_mutex);
    return m_path + DiskName::text(resolved.mid(m_resolved == "/" ? 0 : m_resolved.size()));
}

// Records why a walk did not arrive, for walks that stopped early only. The result is that of
// failed(), so callers can return it at once.
bool ConfinedDirectory::failedWalk(const PathWalk& walk, const QString& target) const
{
    // A link is named as the path was written.
    const QString link = m_path + DiskName::text(walk.writtenAt());
    switch (walk.stop()) {
    case PathWalk::Outside:
        // Without a link target to name, the path asked for is reported instead of a link.
        if (walk.leadsTo().isEmpty())
            return FilesystemFailure::failed(target, liesOutside(), EXDEV);
        return FilesystemFailure::failed(
            link, PathWalk::leadsOutside(link, m_path, DiskName::text(walk.leadsTo())), EXDEV);
    case PathWalk::TooManyLinks:
        return FilesystemFailure::failed(link, PathWalk::tooManyLinks(target), ELOOP);
    case PathWalk::Missing:
        return FilesystemFailure::failed(target, ENOENT);
    default:
        return FilesystemFailure::failed(pathOf(walk.stoppedAt()), walk.error());
    }
}

} // namespace bvo
