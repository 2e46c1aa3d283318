/*
 * Runs file operations by first reaching the folder that holds a path and then working on that
 * open folder and a name. reach() and open() pick the deepest given directory that holds the path,
 * or else resolve it as the system does. Reading goes through openRegular() and readBlocks(),
 * writing through save(), and trees through EntryTree. The operations clear the last failure
 * before they start, so a reason found after false is their own. Those that remove or move folders
 * make the directories forget the ones they remember.
 */
#include <vornik/ConfinedFilesystem.h>

#include "EntryActions.h"
#include "EntryTree.h"
#include "EntryWriter.h"
#include "FilesystemFailure.h"

#include <vornik/DiskName.h>
#include <vornik/HashCrc32.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

using Entry = EntryActions::Entry;
using Place = ConfinedDirectory::Place;

// What a whole file is read by at a time.
constexpr qint64 BlockSize = 1 << 20;

// The folders a change that puts something in place makes on its way.
PathWalk::Making makingFor(FilesystemOptionsFlags options)
{
    return (options & Filesystem::InheritOwnership) ? PathWalk::MakeInheritingOwners
                                                    : PathWalk::MakeFolders;
}

// Outside every directory given: the folder as the system resolves its
// path now, made as `making` says where it is missing. Invalid with the
// reason, naming `named` when the folder is missing.
Descriptor folderOutside(const QString& folder, PathWalk::Making making, const QString& named)
{
    PathWalk walk(QFile::encodeName(QFileInfo(folder).absoluteFilePath()), LinkRule::asSystem(),
                  PathWalk::FolderLast, making);
    // A missing folder is reported under `named`, the path the caller asked for, rather than under
    // the name where the walk stopped.
    if (walk.stop() == PathWalk::Missing) {
        FilesystemFailure::failed(named, ENOENT);
        return Descriptor();
    }
    if (!walk.reached()) {
        FilesystemFailure::failed(DiskName::text(walk.stoppedAt()), walk.error());
        return Descriptor();
    }
    Descriptor opened = PathWalk::readable(walk.takeEntry().get());
    if (!opened.isValid())
        FilesystemFailure::failed(folder, errno);
    return opened;
}

// Whether the folder open as `folder` is the one `tree` describes or lies
// below it, by the folders themselves: a path that went through a link
// names another place than the one it reached.
bool isAtOrBelow(int folder, const struct stat& tree)
{
    struct stat here;
    if (::fstat(folder, &here) != 0)
        return false;
    Descriptor above;
    // Climbs by ".." until it meets the tree or the root, whose ".." is itself. From /a/b/c with
    // /a as the tree it compares c, then b, then a.
    for (int at = folder;;) {
        if (here.st_dev == tree.st_dev && here.st_ino == tree.st_ino)
            return true;
        Descriptor parent(::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (!parent.isValid() || ::fstat(parent.get(), &up) != 0)
            return false;
        if (up.st_dev == here.st_dev && up.st_ino == here.st_ino)
            return false; // the root
        // The assignment closes the folder held before, so `at` has to be taken anew from the one
        // that replaces it.
        above = std::move(parent);
        at = above.get();
        here = up;
    }
}

Entry entryOf(const Place& place)
{
    // The Entry only borrows the descriptor, so the Place has to outlive it.
    return {place.folder.get(), place.name, place.path};
}

// The owner a change gives what it puts in `place`'s folder: none without
// InheritOwnership.
bool ownerFor(const Place& place, FilesystemOptionsFlags options, EntryActions::Owner* owner, bool* inherit)
{
    *inherit = options & Filesystem::InheritOwnership;
    // Without the flag `owner` is left unfilled, so callers have to look at `inherit` before they
    // pass it on.
    return !*inherit || EntryActions::ownerOf(place.folder.get(), QFileInfo(place.path).path(), owner);
}

mode_t modeOf(QFile::Permissions permissions)
{
    // Qt keeps one hex digit for each class: owner, user, group and other, from the highest down.
    // Owner and user are merged into the one owner digit of a mode: 0x6044 gives 6, 4 and 4, which
    // is 0644.
    const int bits = int(permissions);
    const int owner = ((bits >> 12) | (bits >> 8)) & 7;
    return mode_t((owner << 6) | (((bits >> 4) & 7) << 3) | (bits & 7));
}

} // namespace

ConfinedFilesystem::ConfinedFilesystem(Directories directories) : m_directories(std::move(directories))
{
}

// Where directories lie in one another the longest path wins: of "/a" and "/a/b", "/a/b/c" goes to
// "/a/b". With `itself` false, a directory's own path goes to one around it, if there is any,
// because it is then treated as a name in the folder above.
const ConfinedDirectory* ConfinedFilesystem::holder(const QString& path, bool itself) const
{
    const ConfinedDirectory* deepest = nullptr;
    for (const QSharedPointer<const ConfinedDirectory>& directory : m_directories) {
        if (directory->holds(path) && (itself || path != directory->path())
            && (!deepest || directory->path().size() > deepest->path().size()))
            deepest = directory.data();
    }
    return deepest;
}

// Matches the exact text only, so callers pass a path that QDir::cleanPath has been through.
const ConfinedDirectory* ConfinedFilesystem::directory(const QString& path) const
{
    for (const QSharedPointer<const ConfinedDirectory>& directory : m_directories) {
        if (directory->path() == path)
            return directory.data();
    }
    return nullptr;
}

// Gives the folder and the name to work on. A directory's own path is looked up in the folder
// above it, which is why holder() is asked without `itself`; callers that want the directory's
// descriptor ask directory() first.
bool ConfinedFilesystem::reach(const QString& path, PathWalk::LastName last, PathWalk::Making making, Place* place) const
{
    const QString clean = QDir::cleanPath(path);
    if (const ConfinedDirectory* directory = holder(clean, false))
        return directory->reach(clean, last, making, place);
    const QFileInfo info(clean);
    place->folder = folderOutside(info.absolutePath(), making, clean);
    place->name = QFile::encodeName(info.fileName());
    place->path = clean;
    return place->folder.isValid();
}

Descriptor ConfinedFilesystem::open(const QString& path, PathWalk::Making making) const
{
    const QString clean = QDir::cleanPath(path);
    if (const ConfinedDirectory* directory = holder(clean, true))
        return directory->open(clean, making);
    return folderOutside(clean, making, clean);
}

// All of them forget, since one directory may lie within another and remember a folder that is
// about to go.
void ConfinedFilesystem::forgetFolders() const
{
    for (const QSharedPointer<const ConfinedDirectory>& directory : m_directories)
        directory->forgetFolders();
}

// Reaches the name itself, as a copy or rename acts on the link and not on its target, but fails
// if the link there can not be followed under the directory's rule. `followed` is thrown away:
// only whether the second call succeeds counts.
bool ConfinedFilesystem::reachReplaced(const QString& path, PathWalk::Making making, Place* place) const
{
    Place followed;
    if (!reach(path, PathWalk::KeepLast, making, place))
        return false;
    char byte;
    const bool link = ::readlinkat(place->folder.get(), place->name.constData(), &byte, 1) >= 0;
    return !link || reach(path, PathWalk::FollowLast, PathWalk::FindOnly, &followed);
}

// The result says whether the question could be answered, `there` holds the answer. A folder
// missing on the way is a plain "no" with true returned; one that may not be searched is a
// failure.
bool ConfinedFilesystem::exists(const QString& path, bool* there, PathWalk::LastName last) const
{
    FilesystemFailure::clear();
    Place place;
    struct stat found;
    *there = false;
    if (!reach(path, last, PathWalk::FindOnly, &place))
        return FilesystemFailure::lastNumber() == ENOENT;
    // Not following links, so a link whose target is gone still counts as there when the last name
    // is kept.
    if (::fstatat(place.folder.get(), place.name.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        *there = true;
    else if (errno != ENOENT)
        return FilesystemFailure::failed(place.path, errno);
    return true;
}

// `content` is emptied before anything can fail, so old bytes are not taken for the file's. The
// last name is kept, and a link there reaches readFile() as a link.
bool ConfinedFilesystem::read(const QString& path, qint64 maxSize, QByteArray* content, const Owners& trusted) const
{
    FilesystemFailure::clear();
    content->clear();
    Place place;
    return reach(path, PathWalk::KeepLast, PathWalk::FindOnly, &place)
           && EntryActions::readFile(entryOf(place), maxSize, content, trusted);
}

// `named` is set only on success, to the path reached rather than the one asked for; errors met
// later while reading use it.
Descriptor ConfinedFilesystem::openRegular(const QString& path, struct stat* found, QString* named) const
{
    FilesystemFailure::clear();
    Place place;
    Descriptor file;
    if (reach(path, PathWalk::FollowLast, PathWalk::FindOnly, &place)
        && EntryActions::openFile(entryOf(place), &file, found))
        *named = place.path;
    return file;
}

bool ConfinedFilesystem::openFile(const QString& path, QFile* file) const
{
    struct stat found;
    QString named;
    Descriptor opened = openRegular(path, &found, &named);
    if (!opened.isValid())
        return false;
    if (!file->open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return FilesystemFailure::failed(named, *file, EIO);
    // The QFile now closes the descriptor, so it is given up here. Before this line a failure
    // leaves it to `opened` to close.
    opened.release();
    return true;
}

// Feeds the file to `consume` block by block. A negative `size` reads to the end; otherwise at
// most size + 1 bytes are passed on. True does not mean that the size matched, so a caller that
// gives one has to compare `found` or count the bytes, as md5() does.
bool ConfinedFilesystem::readBlocks(const QString& path, const Consume& consume, qint64 size, qint64* found) const
{
    struct stat status;
    QString named;
    const Descriptor file = openRegular(path, &status, &named);
    if (!file.isValid())
        return false;
    if (found)
        *found = qint64(status.st_size);
    // The size told by the file opened, not by a second look at its name:
    // a file of another size costs no read at all.
    if (size >= 0 && qint64(status.st_size) != size)
        return true;
    // No larger than the file, and left as it is: a small file touches no
    // more memory than it holds.
    const size_t blockSize = size_t(qBound<qint64>(4096, qint64(status.st_size) + 1, BlockSize));
    // A file of 100 bytes gets a block of 4096, one of 10000 gets 10001 and one of 5 MiB gets 1
    // MiB.
    const std::unique_ptr<char[]> block(new char[blockSize]);
    // One byte past the size asked for tells a file that grew.
    qint64 left = size >= 0 ? size + 1 : -1;
    // For a size of 100 `left` starts at 101: an unchanged file gives 100 bytes and then the end,
    // a grown one gives 101 and stops the loop. At -1 it never changes, and only the end of the
    // file or an error stops it.
    while (left != 0) {
        const size_t wanted = left < 0 ? blockSize : size_t(qMin<qint64>(left, qint64(blockSize)));
        const ssize_t read = ::read(file.get(), block.get(), wanted);
        // A signal came before anything was read, so the same read is simply tried again.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return FilesystemFailure::failed(named, errno);
        if (read == 0)
            return true;
        consume(block.get(), read);
        if (left > 0)
            left -= read;
    }
    return true;
}

// True with an empty digest means that the file was read but is not `size` bytes long. Callers
// that give a size have to look at the digest, not only at the result.
bool ConfinedFilesystem::md5(const QString& path, QByteArray* digest, qint64 size, qint64* found) const
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    digest->clear();
    qint64 told = -1;
    qint64 read = 0;
    const auto consume = [&hash, &read](const char* data, qint64 length) {
        hash.addData(data, int(length));
        read += length;
    };
    if (!readBlocks(path, consume, size, &told))
        return false;
    // When the file told the size asked for, the bytes counted say more: asked for 100, told 100
    // and grown meanwhile, it reports 101; cut to 80, it reports 80.
    if (found)
        *found = size >= 0 && told == size ? read : told;
    // Of another size, told or met while reading: not the content asked for.
    if (size < 0 || (told == size && read == size))
        *digest = hash.result();
    return true;
}

bool ConfinedFilesystem::crc32(const QString& path, quint32* crc) const
{
    HashCrc32 hash;
    *crc = 0;
    // No size is given, so the file is read to its end. On failure `crc` stays 0, and only the
    // result tells that from a checksum.
    if (!readBlocks(path, [&hash](const char* data, qint64 size) { hash.update(data, size); }))
        return false;
    *crc = hash.crc();
    return true;
}

bool ConfinedFilesystem::status(const QString& path, struct stat* found, PathWalk::LastName last) const
{
    FilesystemFailure::clear();
    const QString clean = QDir::cleanPath(path);
    // A directory given is asked through its own descriptor. reach() would look up its name in the
    // folder above, where a link to it may stand.
    if (const ConfinedDirectory* given = directory(clean)) {
        const Descriptor folder = given->open(clean, PathWalk::FindOnly);
        return folder.isValid() && (::fstat(folder.get(), found) == 0 || FilesystemFailure::failed(clean, errno));
    }
    Place place;
    if (!reach(path, last, PathWalk::FindOnly, &place))
        return false;
    return ::fstatat(place.folder.get(), place.name.constData(), found, AT_SYMLINK_NOFOLLOW) == 0
           || FilesystemFailure::failed(place.path, errno);
}

bool ConfinedFilesystem::permits(const QString& path, int mode) const
{
    FilesystemFailure::clear();
    const QString clean = QDir::cleanPath(path);
    if (const ConfinedDirectory* given = directory(clean)) {
        const Descriptor folder = given->open(clean, PathWalk::FindOnly);
        // "." asks about the folder that is open, without going through its name again.
        return folder.isValid()
               && (::faccessat(folder.get(), ".", mode, AT_EACCESS) == 0 || FilesystemFailure::failed(clean, errno));
    }
    Place place;
    if (!reach(path, PathWalk::KeepLast, PathWalk::FindOnly, &place))
        return false;
    // AT_EACCESS answers for the effective user, under whom files are opened, and not for the real
    // one. A link is asked about itself.
    return ::faccessat(place.folder.get(), place.name.constData(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
           || FilesystemFailure::failed(place.path, errno);
}

bool ConfinedFilesystem::saveContent(const QByteArray& content, const QString& path, FilesystemOptionsFlags options,
                                     PathWalk::LastName last) const
{
    // Made into a Fill, so that content held in memory is put in place the same way as content
    // that is produced while writing.
    const auto fill = [&content](int file, const QString& name) {
        return EntryWriter::writeAll(file, content.constData(), size_t(content.size()), name)
               && (::fdatasync(file) == 0 || FilesystemFailure::failed(name, errno));
    };
    return save(fill, path, options, last);
}

bool ConfinedFilesystem::save(const Fill& fill, const QString& path, FilesystemOptionsFlags options,
                              PathWalk::LastName last) const
{
    FilesystemFailure::clear();
    Place place;
    EntryActions::Owner owner;
    bool inherit;
    // In this order, because the owner is read from the folder that reach() has found or just
    // made.
    if (!reach(path, last, makingFor(options), &place) || !ownerFor(place, options, &owner, &inherit))
        return false;
    // On the disk before it takes the old file's place, as QSaveFile does:
    // a power cut leaves the old content or the new, never an empty file.
    const auto synced = [&fill](int file, const QString& name) {
        return fill(file, name) && (::fdatasync(file) == 0 || FilesystemFailure::failed(name, errno));
    };
    // The owner is passed only with InheritOwnership, as ownerFor() has not filled it otherwise.
    return EntryWriter::writeFile(entryOf(place), synced, 0, inherit ? &owner : nullptr, options & Filesystem::Overwrite);
}

// Adds to an existing regular file in place. One that is missing is saved as a new file, and one
// with several hard links is replaced, so that its other names keep their content.
bool ConfinedFilesystem::append(const QByteArray& content, const QString& path, FilesystemOptionsFlags options) const
{
    FilesystemFailure::clear();
    Place place;
    // A folder missing on the way ends up here as well, and save() makes it.
    if (!reach(path, PathWalk::FollowLast, PathWalk::FindOnly, &place))
        return saveContent(content, path, options | Filesystem::Overwrite);
    // O_NONBLOCK keeps the open from waiting on a FIFO that nobody reads; whatever does open is
    // checked for its kind below. O_NOFOLLOW refuses a link that still stands under the name.
    const Descriptor file(
        ::openat(place.folder.get(), place.name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // reach() accepts a missing last name, so a file that is not there yet shows only here.
    if (!file.isValid() && errno == ENOENT)
        return saveContent(content, path, options | Filesystem::Overwrite);
    struct stat found;
    if (!file.isValid() || ::fstat(file.get(), &found) != 0)
        return FilesystemFailure::failed(place.path, errno);
    if (!S_ISREG(found.st_mode))
        return FilesystemFailure::failed(
            place.path, QStringLiteral("is %1, not a regular file").arg(EntryActions::kindOf(found.st_mode)), EINVAL);
    // Added to in place, a file with other names would change under them too.
    if (S_ISREG(found.st_mode) && found.st_nlink > 1)
        return EntryWriter::replaceShared(entryOf(place), found, found.st_mode & 07777, content);
    // O_APPEND puts each write at the end the file has at that moment, so text added by another
    // process since the open is not overwritten.
    return EntryWriter::writeAll(file.get(), content.constData(), size_t(content.size()), place.path);
}

bool ConfinedFilesystem::remove(const QString& path, FilesystemOptionsFlags options) const
{
    FilesystemFailure::clear();
    // A directory given is taken away through its descriptor; an entry
    // given that is itself no folder (a file, a link) goes as any other,
    // never what a link there leads to.
    const QString clean = QDir::cleanPath(path);
    const ConfinedDirectory* given = directory(clean);
    // When this fails, the error it records decides below whether the entry may still go as a file
    // or a link.
    if (given && given->open()) {
        forgetFolders();
        return given->remove(options & Filesystem::Recursive);
    }
    const int error = FilesystemFailure::lastNumber();
    // Goes on only when the entry itself is no folder: the error has to be ENOTDIR or ELOOP and
    // the message has to begin with this very path. For "/a/b", a message that begins with "/a: "
    // concerns a folder on the way, and the call fails with that reason kept.
    if (given && ((error != ENOTDIR && error != ELOOP) || !FilesystemFailure::last().startsWith(clean + QStringLiteral(": "))))
        return false;
    FilesystemFailure::clear();
    Place place;
    struct stat found;
    if (!reach(path, PathWalk::KeepLast, PathWalk::FindOnly, &place))
        return false;
    if (::fstatat(place.folder.get(), place.name.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return FilesystemFailure::failed(place.path, errno);
    if (S_ISDIR(found.st_mode))
        forgetFolders();
    if (S_ISDIR(found.st_mode) && (options & Filesystem::Recursive))
        return EntryTree::removeTree(entryOf(place));
    // AT_REMOVEDIR takes only an empty folder, so without Recursive one that holds anything stays
    // and the call fails.
    const int flags = S_ISDIR(found.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(place.folder.get(), place.name.constData(), flags) == 0
           || FilesystemFailure::failed(place.path, errno);
}

bool ConfinedFilesystem::copy(const QString& source, const QString& destination, FilesystemOptionsFlags options) const
{
    FilesystemFailure::clear();
    // A tree copied into itself would never end.
    const QString from = QDir::cleanPath(QFileInfo(source).absoluteFilePath()) + QLatin1Char('/');
    // The slash ends the name: "/a/b/" rules out "/a/b/c" but not "/a/bc". This has to come before
    // reachReplaced(), which may make the destination's folders, and those would then lie inside
    // the source.
    if (QDir::cleanPath(QFileInfo(destination).absoluteFilePath()).startsWith(from))
        return FilesystemFailure::failed(destination, QStringLiteral("a copy of \"%1\" into itself").arg(source),
                                         EINVAL);
    Place in;
    Place out;
    EntryActions::Owner owner;
    bool inherit;
    // Only the destination's folders are made; a source that is missing on the way is a failure.
    if (!reachReplaced(source, PathWalk::FindOnly, &in) || !reachReplaced(destination, makingFor(options), &out)
        || !ownerFor(out, options, &owner, &inherit))
        return false;
    // ... and so would one into itself through a link.
    struct stat copied;
    // It is the folder receiving the copy that is compared, since the copy itself need not exist
    // yet.
    if (::fstatat(in.folder.get(), in.name.constData(), &copied, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(copied.st_mode)
        && isAtOrBelow(out.folder.get(), copied))
        return FilesystemFailure::failed(destination, QStringLiteral("a copy of \"%1\" into itself").arg(source),
                                         EINVAL);
    return EntryTree::copy(entryOf(in), entryOf(out), options & Filesystem::Recursive,
                              options & Filesystem::Overwrite, inherit ? &owner : nullptr);
}

// Moves by rename(2) where that works, and by copy and removal across file systems. `placed`, if
// given, receives the status of the entry at its new place.
bool ConfinedFilesystem::rename(const QString& source, const QString& destination, FilesystemOptionsFlags options,
                                struct stat* placed) const
{
    FilesystemFailure::clear();
    Place from;
    Place to;
    // The source's last name is kept, so a link is moved itself and not what it leads to.
    if (!reach(source, PathWalk::KeepLast, PathWalk::FindOnly, &from)
        || !reachReplaced(destination, makingFor(options), &to))
        return false;
    struct stat moved;
    if (::fstatat(from.folder.get(), from.name.constData(), &moved, AT_SYMLINK_NOFOLLOW) != 0)
        return FilesystemFailure::failed(from.path, errno);
    EntryActions::Owner owner;
    bool inherit;
    if (!ownerFor(to, options, &owner, &inherit))
        return false;
    // Only the directories' remembered copies are dropped; `from` and `to` hold descriptors of
    // their own and stay usable.
    if (S_ISDIR(moved.st_mode))
        forgetFolders();
    const bool tree = S_ISDIR(moved.st_mode) && (options & Filesystem::Recursive);
    // Given before the move, so that the entry arrives with its new owner. An entry that already
    // has the right user and group is skipped, but a tree is not, as what it holds may belong to
    // others.
    if (inherit && (moved.st_uid != owner.user || moved.st_gid != owner.group || tree)
        && !EntryTree::giveOwner(entryOf(from), owner, options & Filesystem::Recursive))
        return false;
    // rename(2) replaces an existing file in one step, and refuses a file
    // over a folder and a folder over one that holds anything.
    const unsigned int replace = (options & Filesystem::Overwrite) ? 0 : RENAME_NOREPLACE;
    struct stat standing;
    int renamed = ::renameat2(from.folder.get(), from.name.constData(), to.folder.get(), to.name.constData(), replace);
    // A file system that can not refuse to replace in the same call.
    if (renamed != 0 && errno == EINVAL && replace != 0) {
        if (::fstatat(to.folder.get(), to.name.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0)
            return FilesystemFailure::failed(to.path, EEXIST);
        // EINVAL also stands for a folder moved into itself. This call then gives it again, and it
        // is reported below.
        renamed = ::renameat(from.folder.get(), from.name.constData(), to.folder.get(), to.name.constData());
    }
    // Returns true even if the status can not be read, since the move is done by then; st_mode is
    // set to 0 to tell the caller so.
    const auto statusOfPlaced = [&] {
        if (placed && ::fstatat(to.folder.get(), to.name.constData(), placed, AT_SYMLINK_NOFOLLOW) != 0)
            placed->st_mode = 0;
        return true;
    };
    if (renamed == 0)
        return statusOfPlaced();
    // errno is still that of the last rename call, so no other call may be put in between.
    if (errno != EXDEV)
        return FilesystemFailure::failed(to.path, errno);
    // Moving a folder to another file system means copying all it holds, which is done only with
    // Recursive.
    if (S_ISDIR(moved.st_mode) && !(options & Filesystem::Recursive))
        return FilesystemFailure::failed(to.path, EXDEV);
    // Across file systems: copied whole, then the source removed.
    if (::fstatat(to.folder.get(), to.name.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(standing.st_mode) != S_ISDIR(moved.st_mode))
        return FilesystemFailure::failed(to.path, S_ISDIR(standing.st_mode) ? EISDIR : ENOTDIR);
    // The && keeps the order: the source is removed only after the whole copy has succeeded, so a
    // failed copy leaves it in place.
    return EntryTree::copy(entryOf(from), entryOf(to), true, options & Filesystem::Overwrite,
                              inherit ? &owner : nullptr)
           && EntryTree::removeTree(entryOf(from)) && statusOfPlaced();
}

bool ConfinedFilesystem::mkpath(const QString& directory, FilesystemOptionsFlags options) const
{
    FilesystemFailure::clear();
    // The walk makes the missing folders as it goes. The descriptor is closed at once, and a
    // folder that was already there counts as success.
    return open(directory, makingFor(options)).isValid();
}

Descriptor ConfinedFilesystem::openFolder(const QString& path) const
{
    FilesystemFailure::clear();
    // Makes nothing: a missing folder gives an invalid descriptor, with the reason recorded.
    return open(path, PathWalk::FindOnly);
}

bool ConfinedFilesystem::setExecutable(const QString& path, bool executable) const
{
    return setMode(path, [executable](const struct stat& found) {
        return Filesystem::executableMode(found.st_mode, executable);
    });
}

// `modeFor` is given the status found and returns the mode wanted, so a caller can change some
// bits on the strength of those already set.
bool ConfinedFilesystem::setMode(const QString& path, const ModeFor& modeFor) const
{
    FilesystemFailure::clear();
    Place place;
    return reach(path, PathWalk::FollowLast, PathWalk::FindOnly, &place)
           && EntryTree::permit(entryOf(place), modeFor, false);
}

bool ConfinedFilesystem::setPermissions(const QString& path, QFile::Permissions permissions,
                                        FilesystemOptionsFlags options) const
{
    FilesystemFailure::clear();
    Place place;
    if (!reach(path, PathWalk::FollowLast, PathWalk::FindOnly, &place))
        return false;
    const bool recursive = options & Filesystem::Recursive;
    // Folders get the execute bit wherever they get the read bit, so that
    // they can still be entered.
    const mode_t mode = modeOf(permissions);
    // A recursive 0644 gives files 0644 and folders 0755. Without Recursive a folder named by
    // `path` gets just the 0644 asked for.
    const mode_t folderMode = recursive ? Filesystem::executableMode(mode, true) : mode;
    return EntryTree::permit(
        entryOf(place), [=](const struct stat& found) { return S_ISDIR(found.st_mode) ? folderMode : mode; },
        recursive);
}

bool ConfinedFilesystem::removeEmptyFolder(const QString& folder) const
{
    FilesystemFailure::clear();
    Place place;
    // May come before reach(): what that remembers afterwards is the folder above `folder`, not
    // `folder` itself or anything below it.
    forgetFolders();
    return reach(folder, PathWalk::KeepLast, PathWalk::FindOnly, &place) && EntryTree::removeFolders(entryOf(place));
}

} // namespace bvo
