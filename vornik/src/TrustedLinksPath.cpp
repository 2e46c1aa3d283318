#include <vornik/TrustedLinksPath.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// As the system's own resolution allows.
constexpr int MaxLinks = 40;

QString failure(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

Descriptor openRoot()
{
    return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The target of the link `name` in `folder`, when root or this process's
// user owns it; false with the reason otherwise. The link is read through
// the entry it was checked on, whatever replaces it meanwhile.
bool readTrustedLink(int folder, const QByteArray& name, const QString& path, QString* target, QString* reason)
{
    const Descriptor link(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!link.isValid() || ::fstat(link.get(), &st) != 0) {
        *reason = failure(path, errno);
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        *reason = failure(path, ENOTDIR);
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("%1 is a symbolic link of another user's (uid %2)").arg(path).arg(st.st_uid);
        return false;
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(link.get(), "", buffer, sizeof buffer);
    if (length < 0 || size_t(length) >= sizeof buffer) {
        *reason = failure(path, length < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    *target = QFile::decodeName(QByteArray(buffer, int(length)));
    return true;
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
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Descriptor folder = openRoot();
    QString at = QStringLiteral("/"); // the folder reached, as the walk wrote it
    int links = 0;
    bool made = false; // the name tried next was just made
    while (folder.isValid() && !pending.isEmpty()) {
        const QString name = pending.takeFirst();
        const QByteArray bytes = QFile::encodeName(name);
        const QString named = joined(at, name);
        if (name == QLatin1String("."))
            continue;
        int descriptor;
        if (pending.isEmpty())
            descriptor = ::openat(folder.get(), bytes.constData(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                  0666);
        else
            descriptor = ::openat(folder.get(), bytes.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (descriptor >= 0) {
            if (pending.isEmpty())
                return taken(Descriptor(descriptor), named, reason);
            folder = Descriptor(descriptor);
            at = name == QLatin1String("..") ? QFileInfo(at).path() : named;
            made = false;
            continue;
        }
        if (error == ENOENT && !pending.isEmpty() && !made) {
            if (::mkdirat(folder.get(), bytes.constData(), 0777) != 0 && errno != EEXIST) {
                *reason = failure(named, errno);
                return Descriptor();
            }
            made = true;
            pending.prepend(name);
            continue;
        }
        if (error != ELOOP && error != ENOTDIR) {
            *reason = failure(named, error);
            return Descriptor();
        }
        QString target;
        if (!readTrustedLink(folder.get(), bytes, named, &target, reason))
            return Descriptor();
        if (++links > MaxLinks) {
            *reason = failure(named, ELOOP);
            return Descriptor();
        }
        pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
        if (target.startsWith(QLatin1Char('/'))) {
            folder = openRoot();
            at = QStringLiteral("/");
        }
        made = false;
    }
    *reason = folder.isValid() ? QStringLiteral("%1 names no file").arg(path) : failure(QStringLiteral("/"), errno);
    return Descriptor();
}

} // namespace bvo
