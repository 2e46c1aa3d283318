#include <vornik/ConfinedDirectory.h>

#include "EntryActions.h"
#include "FilesystemFailure.h"

#include <vornik/UserRights.h>

#include <QFile>
#include <QList>
#include <QMutexLocker>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// The system's own limit on links in one resolution.
const int MaxLinks = 40;

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QList<QByteArray> namesOf(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            names << name;
    }
    return names;
}

// An absolute path with "." and ".." names taken out, by its bytes: a name
// that is not UTF-8 stays itself. ".." at the root stays at the root.
QByteArray cleanedPath(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (name == "..") {
            if (!names.isEmpty())
                names.removeLast();
        } else if (!name.isEmpty() && name != ".") {
            names << name;
        }
    }
    return '/' + names.join('/');
}

// The link's target; false when `name` is not a link (or can not be read).
bool readLink(int folder, const QByteArray& name, QByteArray* target)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.constData(), buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size())
        return false;
    *target = buffer.left(int(length));
    return true;
}

Descriptor duplicate(int descriptor)
{
    return Descriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

// The folder at a resolved path, walked from "/" without following any
// name; invalid with the reason when a name on the way is missing or a link.
Descriptor openResolved(const QByteArray& path)
{
    Descriptor folder(::open("/", FolderFlags));
    QByteArray reached;
    for (const QByteArray& name : namesOf(path)) {
        reached += '/' + name;
        Descriptor next(::openat(folder.get(), name.constData(), FolderFlags));
        if (!next.isValid()) {
            FilesystemFailure::failed(QFile::decodeName(reached), errno == ENOTDIR ? ELOOP : errno);
            return Descriptor();
        }
        folder = std::move(next);
    }
    return folder;
}

} // namespace

// One walk from the directory's descriptor: the folders entered so far,
// each reached by its name from the one before, so that they always stand
// for a real path below the directory.
class ConfinedDirectory::Walk
{
public:
    // `target`: the path walked to, named when something on its way is
    // missing.
    Walk(const ConfinedDirectory& directory, int root, Making making, const QString& target)
        : m_directory(directory), m_root(root), m_making(making), m_target(target)
    {
    }

    // Enters every name of `pending` but, with `leaf`, the last one, which
    // it returns there, after following it where it is a link and `last`
    // says so.
    bool walk(QList<QByteArray> pending, QByteArray* leaf, SymlinkGate::LastName last)
    {
        int links = 0;
        int retries = 0;
        // The names of the path as written are the last ones pending; those
        // of links' targets come before them.
        int written = pending.size();
        while (!pending.isEmpty()) {
            if (pending.size() == written) {
                --written;
                m_written += '/' + pending.first();
            }
            const QByteArray name = pending.takeFirst();
            if (name.isEmpty() || name == ".")
                continue;
            if (name == "..") {
                if (m_stack.empty())
                    return FilesystemFailure::failed(m_target, QStringLiteral("lies outside \"%1\"").arg(m_directory.m_path),
                                                     EXDEV);
                m_stack.pop_back();
                continue;
            }
            QByteArray target;
            if (leaf && pending.isEmpty()) {
                if (last == SymlinkGate::KeepLast || !readLink(current(), name, &target)) {
                    *leaf = name;
                    return true;
                }
                if (!follow(target, &pending, &links))
                    return false;
                continue;
            }
            Descriptor next(::openat(current(), name.constData(), FolderFlags));
            if (next.isValid()) {
                m_stack.emplace_back(name, std::move(next));
                continue;
            }
            const int error = errno;
            if (error == ENOENT && m_making != FindOnly) {
                if (!make(name, &retries))
                    return false;
                pending.prepend(name);
                continue;
            }
            if (error == ELOOP || error == ENOTDIR) {
                if (readLink(current(), name, &target)) {
                    if (!follow(target, &pending, &links))
                        return false;
                    continue;
                }
                // A link when it was opened, a folder again when it was
                // read (or the reverse): looked at once more, a few times.
                struct stat status;
                if (++retries < 8 && ::fstatat(current(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                    && (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode))) {
                    pending.prepend(name);
                    continue;
                }
            }
            return FilesystemFailure::failed(error == ENOENT ? m_target : pathOf(name), error);
        }
        if (leaf) // the path was the directory itself
            return FilesystemFailure::failed(m_directory.m_path, EISDIR);
        return true;
    }

    // Whether a link on the way was followed: the folder reached then is
    // not the one its names say.
    bool followedLinks() const { return m_followed; }

    // The folder reached, as a descriptor of its own; with `parent`, the
    // folder that holds it and its name there (none for the directory).
    Descriptor take(Descriptor* parent = nullptr, QByteArray* name = nullptr)
    {
        if (m_stack.empty())
            return duplicate(m_root);
        if (parent && name) {
            *parent = m_stack.size() > 1 ? std::move(m_stack[m_stack.size() - 2].second) : duplicate(m_root);
            *name = m_stack.back().first;
        }
        Descriptor folder = std::move(m_stack.back().second);
        m_stack.clear();
        return folder;
    }

    QString pathOf(const QByteArray& name) const
    {
        QByteArray path = QFile::encodeName(m_directory.m_path);
        for (const auto& entry : m_stack)
            path += '/' + entry.first;
        if (!name.isEmpty())
            path += '/' + name;
        return QFile::decodeName(path);
    }

private:
    int current() const { return m_stack.empty() ? m_root : m_stack.back().second.get(); }

    // Puts the names of a link's target before the pending ones, where it
    // stays inside the directory.
    bool follow(const QByteArray& target, QList<QByteArray>* pending, int* links)
    {
        // Named as the path was written, as SymlinkGate names it.
        const QString link = m_directory.m_path + QFile::decodeName(m_written);
        m_followed = true;
        if (++*links > MaxLinks)
            return FilesystemFailure::failed(
                link, QStringLiteral("too many symbolic links on the way to \"%1\"").arg(m_target), ELOOP);
        const QByteArray& resolved = m_directory.m_resolved;
        QByteArray where;
        // Followed by its bytes: read as text, a name that is not UTF-8
        // would lead to another.
        if (target.startsWith('/')) {
            where = cleanedPath(target);
        } else {
            QByteArray here = resolved;
            for (const auto& entry : m_stack)
                here += '/' + entry.first;
            where = cleanedPath(here + '/' + target);
        }
        const bool inside = where == resolved || where.startsWith(resolved + '/') || resolved == "/";
        if (!inside)
            return FilesystemFailure::failed(link,
                                             QStringLiteral("the symbolic link \"%1\" leads outside \"%2\" (to \"%3\")")
                                                 .arg(link, m_directory.m_path, QFile::decodeName(where)),
                                             EXDEV);
        if (target.startsWith('/')) {
            m_stack.clear();
            *pending = namesOf(where.mid(resolved.size())) + *pending;
        } else {
            *pending = namesOf(target) + *pending;
        }
        return true;
    }

    // Makes the missing folder `name` where the walk stands; it is entered
    // by the caller, as any other.
    bool make(const QByteArray& name, int* retries)
    {
        // Made by someone else meanwhile: entered as it is, a few times.
        if (::mkdirat(current(), name.constData(), 0777) != 0)
            return (errno == EEXIST && ++*retries < 8) || FilesystemFailure::failed(pathOf(name), errno);
        if (m_making != MakeInheritingOwners)
            return true;
        struct stat above;
        Descriptor made(::openat(current(), name.constData(), FolderFlags));
        if (!made.isValid() || ::fstat(current(), &above) != 0)
            return FilesystemFailure::failed(pathOf(name), errno);
        return ::fchown(made.get(), above.st_uid, above.st_gid) == 0 || FilesystemFailure::failed(pathOf(name), errno);
    }

    const ConfinedDirectory& m_directory;
    const int m_root; // not owned
    const Making m_making;
    const QString m_target;
    QByteArray m_written; // the names of the path as written, walked so far
    bool m_followed = false;
    std::vector<std::pair<QByteArray, Descriptor>> m_stack;
};

ConfinedDirectory::ConfinedDirectory(const QString& directory, Opening opening)
    : m_path(directory), m_opening(opening)
{
}

ConfinedDirectory::ConfinedDirectory(const QString& directory, Opening opening, const Identity& expected, uid_t owner)
    : m_path(directory), m_opening(opening), m_expecting(true), m_expected(expected), m_owner(owner)
{
}

bool ConfinedDirectory::holds(const QString& path) const
{
    return path == m_path || m_path == QLatin1String("/")
           || (path.startsWith(m_path) && path.at(m_path.size()) == QLatin1Char('/'));
}

bool ConfinedDirectory::open() const
{
    return root(FindOnly) >= 0;
}

bool ConfinedDirectory::opened(QString* resolved, Identity* identity) const
{
    const int directory = root(FindOnly);
    struct stat status;
    if (directory < 0)
        return false;
    if (::fstat(directory, &status) != 0)
        return FilesystemFailure::failed(m_path, errno);
    QMutexLocker lock(&m_mutex);
    *resolved = QFile::decodeName(m_resolved);
    *identity = {status.st_dev, status.st_ino};
    return true;
}

bool ConfinedDirectory::remove(bool recursive, const Identity* expected) const
{
    QString resolved;
    Identity identity;
    if (!opened(&resolved, &identity))
        return false;
    if (expected && !(*expected == identity))
        return FilesystemFailure::failed(m_path, QStringLiteral("is no longer the folder that was opened there"), EXDEV);
    const QByteArray names = QFile::encodeName(resolved);
    const int slash = names.lastIndexOf('/');
    const QByteArray name = names.mid(slash + 1);
    if (name.isEmpty())
        return FilesystemFailure::failed(m_path, EBUSY);
    const Descriptor above = openResolved(names.left(slash));
    if (!above.isValid())
        return false;
    const auto stillThere = [&] {
        struct stat status;
        return ::fstatat(above.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)
               && Identity{status.st_dev, status.st_ino} == identity;
    };
    const int directory = root(FindOnly);
    forgetFolders();
    const bool emptied = !recursive || EntryActions::forEach(directory, m_path, [&](const QByteArray& child) {
        return EntryActions::removeTree({directory, child, m_path + QLatin1Char('/') + QFile::decodeName(child)});
    });
    if (!emptied)
        return false;
    // rmdir takes only an empty folder: one swapped in after this look
    // holding anything stays.
    if (!stillThere())
        return FilesystemFailure::failed(m_path, QStringLiteral("is no longer the folder that was opened there"), EXDEV);
    return ::unlinkat(above.get(), name.constData(), AT_REMOVEDIR) == 0 || FilesystemFailure::failed(m_path, errno);
}

int ConfinedDirectory::root(Making making) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_root.isValid() && !openRoot(making))
        return -1;
    return m_root.get();
}

bool ConfinedDirectory::openRoot(Making making) const
{
    // Walked from "/" without following any name: a path resolved now (or
    // given resolved) that someone swaps a link into is refused, not
    // followed. What is missing is made as the walk below makes folders.
    const QString walked = m_opening == FollowLinks ? SymlinkGate::resolve(m_path) : m_path;
    if (walked.isEmpty())
        return FilesystemFailure::failed(m_path, ELOOP);
    Descriptor folder(::open("/", FolderFlags));
    QByteArray reached;
    if (m_expecting)
        making = FindOnly;
    for (const QByteArray& name : namesOf(QFile::encodeName(walked))) {
        reached += '/' + name;
        Descriptor next(::openat(folder.get(), name.constData(), FolderFlags));
        if (!next.isValid() && errno == ENOENT && making != FindOnly) {
            if (::mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                return FilesystemFailure::failed(QFile::decodeName(reached), errno);
            next = Descriptor(::openat(folder.get(), name.constData(), FolderFlags));
            struct stat above;
            if (next.isValid() && making == MakeInheritingOwners
                && (::fstat(folder.get(), &above) != 0 || ::fchown(next.get(), above.st_uid, above.st_gid) != 0))
                return FilesystemFailure::failed(QFile::decodeName(reached), errno);
        }
        const int error = errno;
        QByteArray target;
        if (!next.isValid())
            return FilesystemFailure::failed(QFile::decodeName(reached),
                                             readLink(folder.get(), name, &target) ? ELOOP : error);
        folder = std::move(next);
    }
    struct stat status;
    if (m_expecting && ::fstat(folder.get(), &status) != 0)
        return FilesystemFailure::failed(m_path, errno);
    if (m_expecting && !(Identity{status.st_dev, status.st_ino} == m_expected))
        return FilesystemFailure::failed(m_path,
                                         QStringLiteral("is %1, not the folder that was opened there, which is %2")
                                             .arg(UserRights::whose(status.st_uid), UserRights::whose(m_owner)),
                                         EXDEV);
    m_root = std::move(folder);
    m_resolved = reached.isEmpty() ? QByteArray("/") : reached;
    return true;
}

bool ConfinedDirectory::reach(const QString& path, SymlinkGate::LastName last, Making making, Place* place) const
{
    if (!holds(path) || path == m_path)
        return FilesystemFailure::failed(path, QStringLiteral("lies outside \"%1\"").arg(m_path), EXDEV);
    const int directory = root(making);
    if (directory < 0)
        return false;
    const QByteArray below = QFile::encodeName(path.mid(m_path.size()));
    const int slash = below.lastIndexOf('/');
    const QByteArray folder = below.left(slash);
    const QByteArray name = below.mid(slash + 1);
    // Most files go where the one before went: the folder reached then is
    // taken again, unless the name is a link to follow.
    Descriptor known = lastFolder(folder);
    char byte;
    if (known.isValid() && !name.isEmpty() && name != "." && name != ".."
        && (last == SymlinkGate::KeepLast || ::readlinkat(known.get(), name.constData(), &byte, 1) < 0)) {
        place->folder = std::move(known);
        place->name = name;
        place->path = path;
        return true;
    }
    Walk walk(*this, directory, making, path);
    if (!walk.walk(namesOf(below), &place->name, last))
        return false;
    place->path = walk.pathOf(place->name);
    const bool direct = !walk.followedLinks();
    Descriptor parent;
    QByteArray nameInParent;
    place->folder = walk.take(&parent, &nameInParent);
    if (!place->folder.isValid())
        return FilesystemFailure::failed(path, errno);
    if (direct)
        rememberFolder(folder, place->folder.get(), std::move(parent), nameInParent);
    return true;
}

Descriptor ConfinedDirectory::lastFolder(const QByteArray& folder) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_lastFolder.isValid() || m_lastFolderNames != folder)
        return Descriptor();
    // Only while it still stands where it was reached: a folder removed or
    // moved away since (by anyone) is not taken again.
    struct stat status;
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
    if (::fstat(descriptor, &status) != 0)
        return forgetFolders();
    QMutexLocker lock(&m_mutex);
    m_lastFolder = duplicate(descriptor);
    m_lastFolderNames = folder;
    m_lastFolderParent = std::move(parent);
    m_lastFolderName = name;
    m_lastFolderDevice = status.st_dev;
    m_lastFolderInode = status.st_ino;
}

void ConfinedDirectory::forgetFolders() const
{
    QMutexLocker lock(&m_mutex);
    m_lastFolder = Descriptor();
    m_lastFolderNames.clear();
    m_lastFolderParent = Descriptor();
    m_lastFolderName.clear();
}

Descriptor ConfinedDirectory::open(const QString& path, Making making) const
{
    if (!holds(path)) {
        FilesystemFailure::failed(path, QStringLiteral("lies outside \"%1\"").arg(m_path), EXDEV);
        return Descriptor();
    }
    const int directory = root(making);
    if (directory < 0)
        return Descriptor();
    Walk walk(*this, directory, making, path);
    if (!walk.walk(namesOf(QFile::encodeName(path.mid(m_path.size()))), nullptr, SymlinkGate::FollowLast))
        return Descriptor();
    return walk.take();
}

} // namespace bvo
