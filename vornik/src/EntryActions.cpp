/*
 * Looks at, opens, reads and lists entries through the descriptor of their folder. readFile()
 * builds on openFile(), which builds on status(), and the checks on owner, mode and size use the
 * status of the opened file, so they concern the very file that is read. Failures go through
 * FilesystemFailure::failed(), whose result is returned as the function's own.
 */
#include "EntryActions.h"

#include "FilesystemFailure.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// Whether a file read with `trusted` owners is one that no one else may
// have written; false with the reason.
bool trustworthy(const struct stat& found, const QVector<uid_t>& trusted, const QString& path)
{
    // An empty list turns off all three checks, not just the one on the owner.
    if (trusted.isEmpty())
        return true;
    if (!trusted.contains(found.st_uid))
        return FilesystemFailure::failed(
            path, QStringLiteral("belongs to user %1, whose files are not taken here").arg(found.st_uid), EPERM);
    if (found.st_mode & (S_IWGRP | S_IWOTH))
        return FilesystemFailure::failed(
            path, QStringLiteral("its group or others may write it (mode %1)").arg(found.st_mode & 07777, 4, 8, QLatin1Char('0')),
            EPERM);
    // A second name may lie in a folder that others control, and the owner and mode would not show
    // it.
    if (found.st_nlink > 1)
        return FilesystemFailure::failed(
            path, QStringLiteral("has other names (%1 hard links): it may be another file").arg(found.st_nlink), EPERM);
    return true;
}

} // namespace

bool EntryActions::notRegular(const QString& path, mode_t mode)
{
    // The error code sets a folder apart: EISDIR for it, EINVAL for any other kind.
    return FilesystemFailure::failed(path, QStringLiteral("is %1, not a regular file").arg(kindOf(mode)),
                                     S_ISDIR(mode) ? EISDIR : EINVAL);
}

bool EntryActions::status(const Entry& entry, struct stat* status)
{
    return ::fstatat(entry.folder, entry.name.constData(), status, AT_SYMLINK_NOFOLLOW) == 0
           || FilesystemFailure::failed(entry.path, errno);
}

QString EntryActions::kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("an entry of another kind");
}

// `*file` is set only on success, while `*found` may already be filled when the opened entry is
// refused.
bool EntryActions::openFile(const Entry& entry, Descriptor* file, struct stat* found)
{
    // Looked at before it is opened, so that a device is never opened, and
    // opened without waiting, so that a FIFO put there meanwhile never
    // holds the reader.
    struct stat named;
    if (!status(entry, &named))
        return false;
    if (!S_ISREG(named.st_mode))
        return notRegular(entry.path, named.st_mode);
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    Descriptor opened(
        ::openat(entry.folder, entry.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A link there now is named as one.
    if (!opened.isValid() && errno == ELOOP)
        return notRegular(entry.path, S_IFLNK);
    if (!opened.isValid() || ::fstat(opened.get(), found) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    // The name may have been given to another entry between the look and the open, so the kind is
    // checked again on the descriptor.
    if (!S_ISREG(found->st_mode))
        return notRegular(entry.path, found->st_mode);
    *file = std::move(opened);
    return true;
}

bool EntryActions::readFile(const Entry& entry, qint64 maxSize, QByteArray* content, const QVector<uid_t>& trusted)
{
    // Cleared first, so a failed read leaves no old content behind.
    content->clear();
    Descriptor file;
    struct stat found;
    if (!openFile(entry, &file, &found) || !trustworthy(found, trusted, entry.path))
        return false;
    if (found.st_size > maxSize)
        return FilesystemFailure::failed(entry.path, QStringLiteral("is larger than %1 bytes").arg(maxSize), EFBIG);
    // Read to its end, which may come later than its size said: never more
    // than the bound all the same.
    QByteArray read(int(found.st_size) + 1, Qt::Uninitialized);
    // The buffer has one byte more than the stated size, so a file that did not grow reaches its
    // end without a resize.
    qint64 size = 0;
    for (;;) {
        if (size == read.size()) {
            if (size > maxSize)
                return FilesystemFailure::failed(entry.path, QStringLiteral("is larger than %1 bytes").arg(maxSize), EFBIG);
            // Growth stops at one byte over the bound, enough to prove a file too large. With a
            // bound of 100 and a stated size of 10, the buffer goes from 11 to 101 bytes; filling
            // it means refusal.
            read.resize(int(qMin<qint64>(maxSize + 1, size * 2 + 4096)));
        }
        const ssize_t got = ::read(file.get(), read.data() + size, size_t(read.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FilesystemFailure::failed(entry.path, errno);
        if (got == 0)
            break;
        size += got;
    }
    // The end may come just as the buffer is full or before, so the bound is checked here as well.
    if (size > maxSize)
        return FilesystemFailure::failed(entry.path, QStringLiteral("is larger than %1 bytes").arg(maxSize), EFBIG);
    read.truncate(int(size));
    *content = read;
    return true;
}

bool EntryActions::ownerOf(int folder, const QString& path, Owner* owner)
{
    struct stat status;
    if (::fstat(folder, &status) != 0)
        return FilesystemFailure::failed(path, errno);
    *owner = {status.st_uid, status.st_gid};
    return true;
}

// The duplicated descriptor shares its read position with `folder`, hence the rewind: without it,
// a folder listed before would seem empty. `folder` must be open for reading and stays open.
bool EntryActions::forEach(int folder, const QString& path, const std::function<bool(const QByteArray& name)>& visit)
{
    // The stream takes a descriptor of its own, closed with it.
    DIR* stream = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    // Also catches a failed duplication, since fdopendir() refuses -1.
    if (!stream)
        return FilesystemFailure::failed(path, errno);
    ::rewinddir(stream);
    bool ok = true;
    // readdir() returns null both at the end and on an error; only errno tells which, so it must
    // be 0 before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!visit(name)) {
            ok = false;
            break;
        }
        // `visit` may have left an errno of its own, which would pass for a failed listing.
        errno = 0;
    }
    // When `visit` stopped the loop, the reason it left is not replaced.
    if (ok && errno != 0)
        ok = FilesystemFailure::failed(path, errno);
    ::closedir(stream);
    return ok;
}

} // namespace bvo
