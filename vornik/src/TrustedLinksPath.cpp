#include <vornik/TrustedLinksPath.h>

#include <vornik/DiskName.h>
#include <vornik/PathWalk.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

QString failure(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The file opened, when it is one to append to: a regular file with no other
// name, or a device (/dev/null, a terminal); never a FIFO or a socket.
Descriptor taken(Descriptor file, const QString& path, QString* reason)
{
    struct stat st;
    if (::fstat(file.get(), &st) != 0) {
        *reason = failure(path, errno);
        return Descriptor();
    }
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        *reason = QStringLiteral("%1 is not a regular file").arg(path);
        return Descriptor();
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
        *reason = QStringLiteral("%1 has other names (hard links)").arg(path);
        return Descriptor();
    }
    // Written to like any file from here on.
    ::fcntl(file.get(), F_SETFL, O_APPEND);
    return file;
}

} // namespace

Descriptor TrustedLinksPath::openForAppend(const QString& path, QString* reason)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        *reason = QStringLiteral("%1 is not an absolute path").arg(path);
        return Descriptor();
    }
    // A name ending in "/" is a folder's, as the system takes it: nothing to
    // append to, and nothing made for it.
    if (path.endsWith(QLatin1Char('/'))) {
        *reason = failure(path, EISDIR);
        return Descriptor();
    }
    PathWalk walk(QFile::encodeName(path), LinkRule::trusted(), PathWalk::FollowLast, PathWalk::MakeFolders);
    const bool toMake = walk.stop() == PathWalk::Missing && walk.missing().size() == 1;
    if (!walk.reached() && !toMake) {
        *reason = walk.reason();
        return Descriptor();
    }
    const QString named = DiskName::text(walk.stoppedAt());
    if (walk.name().isEmpty()) {
        *reason = failure(named, EISDIR);
        return Descriptor();
    }
    // Opened from the folder the walk reached, never through a link put at
    // the name since, and never waited for.
    const Descriptor folder = walk.takeFolder();
    Descriptor file(::openat(folder.get(), walk.name().constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.isValid()) {
        *reason = failure(named, errno);
        return Descriptor();
    }
    return taken(std::move(file), named, reason);
}

} // namespace bvo
