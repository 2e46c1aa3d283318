/*
 * Puts a new file in an entry's place by filling a temporary one in the same folder and renaming
 * it over the name. Callers hand writeFile a fill function, which gets the open temporary file;
 * copyBytes and writeAll are the pieces such a function is built from. replaceShared is itself
 * such a caller: it copies a hard-linked file and adds bytes at the end, so that the other names
 * keep the old content.
 */
#include "EntryWriter.h"

#include "FilesystemFailure.h"

#include <QRandomGenerator>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

constexpr size_t BlockSize = 1 << 20;

// At most 215 bytes: a dot, 200 bytes of the name, a dot and up to 13 base-36 digits of a 64-bit
// number. A long name thus stays under the usual limit of 255.
QByteArray temporaryName(const QByteArray& name)
{
    return '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

bool EntryWriter::writeAll(int file, const char* data, size_t size, const QString& path)
{
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a full disk; going round again could loop forever.
        if (written <= 0)
            return FilesystemFailure::failed(path, written < 0 ? errno : ENOSPC);
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool EntryWriter::copyBytes(int from, const QString& fromPath, int to, const QString& toPath)
{
    std::vector<char> block(BlockSize);
    for (;;) {
        const ssize_t read = ::read(from, block.data(), block.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return FilesystemFailure::failed(fromPath, errno);
        if (read == 0)
            return true;
        if (!writeAll(to, block.data(), size_t(read), toPath))
            return false;
    }
}


bool EntryWriter::replaceShared(const Entry& entry, const struct stat& found, mode_t mode, const QByteArray& added)
{
    EntryActions::Owner folderOwner;
    if (!EntryActions::ownerOf(entry.folder, entry.path, &folderOwner))
        return false;
    if (found.st_uid != folderOwner.user)
        return FilesystemFailure::failed(
            entry.path,
            QStringLiteral("has other names (%1 hard links) and is not its folder owner's: not changed").arg(found.st_nlink),
            EPERM);
    // Without O_NONBLOCK, a FIFO put under this name since the look would hold the open until a
    // writer came.
    const Descriptor in(::openat(entry.folder, entry.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!in.isValid() || ::fstat(in.get(), &opened) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    // Device and inode together tell whether the name still leads to the file the caller looked
    // at.
    if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)
        return FilesystemFailure::failed(entry.path, QStringLiteral("changed while it was replaced"), EAGAIN);
    const auto fill = [&](int out, const QString& path) {
        return copyBytes(in.get(), entry.path, out, path) && writeAll(out, added.constData(), size_t(added.size()), path);
    };
    // Its owner kept where this process may give it.
    const EntryActions::Owner owner{found.st_uid, found.st_gid};
    // Giving a file to another user generally takes root, so for others the new file keeps the
    // owner it is created with.
    return writeFile(entry, fill, mode, ::geteuid() == 0 ? &owner : nullptr, true);
}

bool EntryWriter::writeFile(const Entry& entry, const Fill& fill, mode_t mode, const Owner* owner, bool overwrite)
{
    struct stat standing;
    const bool exists = ::fstatat(entry.folder, entry.name.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(standing.st_mode))
        return FilesystemFailure::failed(entry.path, EISDIR);
    if (exists && !overwrite)
        return FilesystemFailure::failed(entry.path, EEXIST);
    // An existing file this process may not write stays, as it would
    // when written in place.
    if (exists && S_ISREG(standing.st_mode)
        && ::faccessat(entry.folder, entry.name.constData(), W_OK, AT_EACCESS) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    if (mode == 0 && exists && S_ISREG(standing.st_mode))
        mode = standing.st_mode & 07777;

    const QByteArray temporary = temporaryName(entry.name);
    // O_EXCL refuses a name already taken, so what discard removes is the file made here.
    Descriptor file(::openat(entry.folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode != 0 ? mode : 0666));
    if (!file.isValid())
        return FilesystemFailure::failed(entry.path, errno);
    const auto discard = [&] {
        ::unlinkat(entry.folder, temporary.constData(), 0);
        return false;
    };
    // The mode exactly as asked (the process's umask left out), and the
    // owner, before the file takes its place.
    if ((mode != 0 && ::fchmod(file.get(), mode) != 0)
        || (owner && ::fchown(file.get(), owner->user, owner->group) != 0)) {
        // The reason is kept before discard, whose unlinkat may change errno.
        FilesystemFailure::failed(entry.path, errno);
        return discard();
    }
    if (!fill(file.get(), entry.path))
        return discard();
    // Some file systems report a failed write only at close, so it is checked before the rename.
    // release() gives the descriptor up, so that it is closed once.
    if (::close(file.release()) != 0) {
        FilesystemFailure::failed(entry.path, errno);
        return discard();
    }
    if (::renameat(entry.folder, temporary.constData(), entry.folder, entry.name.constData()) != 0) {
        FilesystemFailure::failed(entry.path, errno);
        return discard();
    }
    return true;
}

} // namespace bvo
