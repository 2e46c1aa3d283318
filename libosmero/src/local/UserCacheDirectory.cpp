#include "local/UserCacheDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

QString unsafe(const QString& path, const char* why)
{
    return QStringLiteral("Unsafe cache directory %1: %2").arg(path, QLatin1String(why));
}

// What the system said, for a call that just failed.
QString unusable(const QString& path, const char* what)
{
    return QStringLiteral("Cache directory %1 %2: %3")
        .arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A parent directory (".../Brenvo") must be a real directory of this user
// or of root: through a link, or as its owner, another user could point
// every user's cache elsewhere or remove it.
bool checkParent(const QString& parent, QString* reason)
{
    struct stat st;
    if (lstat(QFile::encodeName(parent).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        // Not there to be made either: a parent that can not be searched,
        // or a file on the way.
        *reason = unusable(parent, "can not be reached");
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        *reason = unsafe(parent, "not a real directory");
        return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        *reason = unsafe(parent, "owned by another user");
        return false;
    }
    return true;
}

// Empty when the temporary directory can not be resolved: QDir::tempPath()
// is then empty, and "/Brenvo" is no place for a cache.
QString sharedParent()
{
    const QString temp = QDir::tempPath();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/Brenvo");
}

// Why $TMPDIR does not resolve.
QString unreachableTemp()
{
    const QString temp = qEnvironmentVariable("TMPDIR");
    struct stat st;
    const int error = stat(QFile::encodeName(temp).constData(), &st) == 0 ? ENOTDIR : errno;
    return QStringLiteral("Temporary directory %1 can not be reached: %2")
        .arg(temp, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString UserCacheDirectory::pathFor(const QString& name, QString* note)
{
    const QString parent = sharedParent();
    QString reason;
    if (parent.isEmpty())
        reason = unreachableTemp();
    else if (checkExisting(parent + QLatin1Char('/') + name, &reason))
        return parent + QLatin1Char('/') + name;
    // Something another user controls stands in the shared place, or there
    // is no shared place: this user's own cache location is out of everyone
    // else's reach.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                        + QStringLiteral("/Brenvo/") + name;
    if (note)
        *note = QStringLiteral("%1; using %2").arg(reason, own);
    return own;
}

bool UserCacheDirectory::checkExisting(const QString& path, QString* reason)
{
    if (!checkParent(QFileInfo(path).absolutePath(), reason))
        return false;
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    if (S_ISLNK(st.st_mode)) {
        *reason = unsafe(path, "a symbolic link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = unsafe(path, "not a directory");
        return false;
    }
    if (st.st_uid != geteuid()) {
        *reason = unsafe(path, "owned by another user");
        return false;
    }
    return true;
}

bool UserCacheDirectory::create(const QString& path, QString* reason)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!checkParent(parent, reason))
        return false;
    // The shared parent is open to every user like the temporary directory
    // itself: anyone may add an entry, nobody may remove or rename another's
    // (sticky bit). This user's own parent is closed to others.
    const bool shared = parent == sharedParent();
    const mode_t mode = shared ? 01777 : 0700;
    const QByteArray parentName = QFile::encodeName(parent);
    if (!shared && !QDir().mkpath(QFileInfo(parent).absolutePath())) {
        *reason = unsafe(parent, "can not be created");
        return false;
    }
    if (mkdir(parentName.constData(), mode) == 0)
        chmod(parentName.constData(), mode);
    else if (errno != EEXIST) {
        *reason = unusable(parent, "can not be created");
        return false;
    }

    const QByteArray name = QFile::encodeName(path);
    if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = unusable(path, "can not be created");
        return false;
    }
    // Checked on the opened directory itself, so a link swapped in after
    // the checks above is not followed.
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = unsafe(path, "not a real directory");
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
    if (!ok)
        *reason = unsafe(path, "owned by another user");
    else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        *reason = unsafe(path, "can not be made private");
        ok = false;
    }
    close(fd);
    return ok;
}

bool UserCacheDirectory::isPrivate(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
           && (st.st_mode & 077) == 0;
}

} // namespace osmero
} // namespace bvo
