/*
 * Walks to a folder once and holds descriptors to what it met, so that later steps work from those
 * and not from the path again. open() turns the walk's end into a state, and make() can take
 * Missing to Opened by making the names left over. The other methods report that state, list or
 * enter the folder, or build a ConfinedDirectory from it. What they share lies in one Shared
 * block, whose mutex guards what make() may change.
 */
#include <vornik/OpenedFolder.h>

#include "EntryActions.h"
#include "FilesystemFailure.h"

#include <vornik/DiskName.h>
#include <vornik/PathWalk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace bvo {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives the caller a descriptor of its own, closed on exec, while the original stays with its
// holder.
Descriptor duplicate(int descriptor)
{
    return Descriptor(descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

// The status of the last entry the walk stood on that is no link.
struct stat standing(const PathWalk& walk)
{
    // Stays all zeros when the walk has no step that is not a link.
    struct stat status {};
    for (int i = walk.steps().size() - 1; i >= 0; --i) {
        if (!S_ISLNK(walk.steps().at(i).status.st_mode))
            return walk.steps().at(i).status;
    }
    return status;
}

} // namespace

struct OpenedFolder::Shared
{
    explicit Shared(const UserRights& found) : owner(found) {}

    mutable QMutex mutex;
    State state = None;
    QString path;
    QString why;
    UserRights owner;
    struct stat status {};
    Descriptor folder;      // readable, when opened
    QByteArray resolved;
    Descriptor holder;      // the folder that holds the last name met
    QByteArray holderResolved;
    // Names below holder, outermost first: for /a/b/c where only /a exists, holder is /a and this
    // is b, c. Empty once the folder is opened, when holder is the folder's own parent.
    QList<QByteArray> missing;
};

// Stays in state None, so make(), enter() and holdsNothing() return false and confined() gives a
// null pointer.
OpenedFolder::OpenedFolder() : d(QSharedPointer<Shared>::create(UserRights::unknown(QStringLiteral("No folder given"))))
{
}

OpenedFolder OpenedFolder::open(const QString& path)
{
    OpenedFolder opened;
    // Made absolute at once, so a later change of the working directory, as by enter(), does not
    // change what the path means. cleanPath() works on the text alone: "a/../b" becomes "b" before
    // any link is looked at.
    const QString given = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    PathWalk walk(QFile::encodeName(given), LinkRule::asSystem());
    opened.d = QSharedPointer<Shared>::create(UserRights::ownerOf(walk));
    Shared& s = *opened.d;
    s.path = given;
    s.status = standing(walk);
    switch (walk.stop()) {
    case PathWalk::Reached: {
        const bool folder = S_ISDIR(walk.steps().last().status.st_mode);
        s.state = folder ? Opened : NotAFolder;
        s.resolved = walk.stoppedAt();
        if (!folder) {
            s.why = QStringLiteral("%1 is not a directory").arg(given);
            // The entry's own name is kept, so that confined() can still name it relative to its
            // holder.
            s.missing = {walk.name()};
            break;
        }
        s.folder = PathWalk::readable(walk.takeEntry().get());
        if (!s.folder.isValid()) {
            // resolved and status are already filled in by now, so it is the state that tells
            // whether the folder can be used.
            s.state = Unreachable;
            s.why = QStringLiteral("Can not open %1: %2").arg(given, systemText(errno));
        }
        break;
    }
    case PathWalk::Missing:
        s.state = Missing;
        s.missing = walk.missing();
        s.why = QStringLiteral("%1 is missing").arg(DiskName::text(walk.stoppedAt()));
        break;
    case PathWalk::NotAFolder:
        s.state = NotAFolder;
        s.why = QStringLiteral("Can not open the folder %1: %2").arg(given, walk.reason());
        // The name that is no folder comes first, then those after it: for /a/file/x this is file,
        // x.
        s.missing = QList<QByteArray>{walk.name()} + walk.missing();
        break;
    default:
        s.state = Unreachable;
        s.why = QStringLiteral("Can not open the folder %1: %2").arg(given, walk.reason());
        break;
    }
    // Filled in whatever the state, because parent() and make() start from the holder even when
    // the folder itself was not opened.
    s.holderResolved = walk.folderPath();
    s.holder = walk.takeFolder();
    return opened;
}

OpenedFolder::State OpenedFolder::state() const
{
    QMutexLocker lock(&d->mutex);
    return d->state;
}

QString OpenedFolder::path() const
{
    // Needs no lock: open() sets path before it returns the object, and make() leaves it alone.
    // The same holds for owner.
    return d->path;
}

QString OpenedFolder::why() const
{
    QMutexLocker lock(&d->mutex);
    return d->state == Opened ? QString() : d->why;
}

UserRights OpenedFolder::owner() const
{
    return d->owner;
}

struct stat OpenedFolder::status() const
{
    QMutexLocker lock(&d->mutex);
    return d->status;
}

int OpenedFolder::descriptor() const
{
    QMutexLocker lock(&d->mutex);
    // Only lent: the shared block goes on owning the descriptor.
    return d->folder.get();
}

QByteArray OpenedFolder::resolved() const
{
    QMutexLocker lock(&d->mutex);
    return d->resolved;
}

bool OpenedFolder::parent(QByteArray* resolved, struct stat* status) const
{
    QMutexLocker lock(&d->mutex);
    // The status is that of the holder, even when names below it are missing. With holder /a and
    // missing b, c, status describes /a while resolved becomes /a/b. The root has no parent to
    // give.
    if (!d->holder.isValid() || d->path == QLatin1String("/") || ::fstat(d->holder.get(), status) != 0)
        return false;
    // While it is missing, the names between the deepest folder reached
    // and its own.
    const QList<QByteArray> between = d->missing.mid(0, d->missing.size() - 1);
    *resolved = between.isEmpty() ? d->holderResolved
                                  : PathWalk::cleaned(d->holderResolved + '/' + between.join('/'));
    return true;
}

bool OpenedFolder::make(bool inheritOwners, QString* reason)
{
    QMutexLocker lock(&d->mutex);
    if (d->state == Opened)
        return true;
    if (d->state != Missing) {
        *reason = d->why;
        return false;
    }
    // From the deepest folder reached, no link followed: a name made by
    // someone else since the walk, a folder or a link, is not this run's.
    PathWalk walk(d->holder.get(), d->holderResolved, d->missing.join('/'), LinkRule::none(), PathWalk::FolderLast,
                  inheritOwners ? PathWalk::MakeInheritingOwners : PathWalk::MakeFolders);
    // A name taken first is never this run's folder: the folder is
    // unreachable from then on.
    const auto takenFirst = [this, reason](const QString& why) {
        *reason = why;
        // Leaving Missing makes this final: a later make() stops at the state test above and gives
        // the same reason.
        d->state = Unreachable;
        d->why = why;
        return false;
    };
    if (walk.stop() == PathWalk::Refused)
        return takenFirst(QStringLiteral("Can not make %1: %2").arg(d->path, walk.reason()));
    // Other failures leave the state Missing, so make() can be called again.
    if (!walk.reached()) {
        *reason = QStringLiteral("Can not make %1: %2").arg(d->path, walk.reason());
        return false;
    }
    // The first step is the holder the walk starts from, which was there before; each one after it
    // must have been made by this walk.
    for (const PathWalk::Step& step : walk.steps().mid(1)) {
        if (!step.made)
            return takenFirst(QStringLiteral("Can not make %1: %2 was made by someone else first")
                                  .arg(d->path, DiskName::text(step.path)));
    }
    Descriptor folder = PathWalk::readable(walk.takeEntry().get());
    struct stat status;
    if (!folder.isValid() || ::fstat(folder.get(), &status) != 0) {
        *reason = QStringLiteral("Can not open %1: %2").arg(d->path, systemText(errno));
        return false;
    }
    // Stored only once the folder is open and its status read, so a failure there leaves the
    // earlier fields untouched. From here the fields read as they do after open() on a folder that
    // exists.
    d->state = Opened;
    d->folder = std::move(folder);
    d->status = status;
    d->resolved = walk.stoppedAt();
    d->holderResolved = walk.folderPath();
    d->holder = walk.takeFolder();
    d->missing.clear();
    return true;
}

bool OpenedFolder::holdsNothing(bool* empty, QString* reason) const
{
    QMutexLocker lock(&d->mutex);
    if (d->state != Opened) {
        *reason = d->why;
        return false;
    }
    *empty = true;
    // Cleared so that last() below tells of this listing and not of an earlier failure.
    FilesystemFailure::clear();
    // By the names' bytes: one that is not UTF-8 counts as any other.
    const bool listed = EntryActions::forEach(d->folder.get(), d->path, [empty](const QByteArray&) {
        *empty = false;
        return false;
    });
    // The callback ends the listing at the first name, so a false result alone is no failure; it
    // is one only when no name was met.
    if (!listed && *empty) {
        *reason = FilesystemFailure::last();
        return false;
    }
    return true;
}

QSharedPointer<const ConfinedDirectory> OpenedFolder::confined(uid_t owner) const
{
    QMutexLocker lock(&d->mutex);
    // The result gets a duplicate descriptor, so it does not depend on how long this object keeps
    // its own.
    if (d->state == Opened)
        return QSharedPointer<const ConfinedDirectory>::create(d->path, duplicate(d->folder.get()), d->resolved);
    if ((d->state != Missing && d->state != NotAFolder) || !d->holder.isValid())
        return {};
    // Starts at the deepest folder reached and names the rest relative to it: holder /a with
    // missing b, c gives "b/c".
    return QSharedPointer<const ConfinedDirectory>::create(d->path, duplicate(d->holder.get()), d->holderResolved,
                                                           d->missing.join('/'), owner);
}

QSharedPointer<const ConfinedDirectory> OpenedFolder::confinedParent(uid_t owner) const
{
    QMutexLocker lock(&d->mutex);
    const QString parent = QFileInfo(d->path).path();
    if (!d->holder.isValid() || d->path == QLatin1String("/"))
        return {};
    // One missing name means that the parent exists and is the holder itself, as for /a/b when
    // only /a is there. With more names the parent is missing too and is described below.
    if (d->state == Opened || ((d->state == Missing || d->state == NotAFolder) && d->missing.size() == 1))
        return QSharedPointer<const ConfinedDirectory>::create(parent, PathWalk::readable(d->holder.get()),
                                                               d->holderResolved);
    if (d->state != Missing && d->state != NotAFolder)
        return {};
    // The last name is the folder's own and is left out: holder /a with missing b, c, d gives
    // "b/c", the parent's place.
    return QSharedPointer<const ConfinedDirectory>::create(parent, duplicate(d->holder.get()), d->holderResolved,
                                                           d->missing.mid(0, d->missing.size() - 1).join('/'), owner);
}

bool OpenedFolder::enter(QString* reason) const
{
    QMutexLocker lock(&d->mutex);
    if (d->state != Opened) {
        *reason = d->why;
        return false;
    }
    // Changes the working directory of the whole process, all threads included. Going by
    // descriptor, it enters the folder that was opened even if its path has since been renamed.
    if (::fchdir(d->folder.get()) == 0)
        return true;
    *reason = QStringLiteral("Can not enter %1: %2").arg(d->path, systemText(errno));
    return false;
}

} // namespace bvo
