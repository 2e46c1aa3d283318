#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bvo {
namespace updater {

namespace {

QByteArray nearestExisting(const QString& folder)
{
    QFileInfo existing(QDir::cleanPath(QDir(folder).absolutePath()));
    while (!existing.exists() && !existing.isRoot())
        existing.setFile(existing.path());
    return QFile::encodeName(existing.filePath());
}

} // namespace

bool UnwritableFolder::beyondRights(const QString& folder, QString* cause, bool* readOnly)
{
    const QByteArray path = nearestExisting(folder);
    struct statvfs fs;
    *readOnly = statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
    if (*readOnly) {
        *cause = QString::fromLocal8Bit(std::strerror(EROFS));
        return true;
    }
    // Root may write wherever permissions are what stands in the way; what
    // still refuses it (an immutable folder) refuses any user.
    if (geteuid() != 0 || access(path.constData(), W_OK) == 0)
        return false;
    *cause = QString::fromLocal8Bit(std::strerror(errno));
    return true;
}

bool UnwritableFolder::closedToItsOwner(const QString& folder)
{
    const QByteArray path = nearestExisting(folder);
    struct stat st;
    struct statvfs fs;
    if (geteuid() == 0 || stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
        || (statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY)))
        return false;
    return (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR) && access(path.constData(), W_OK | X_OK) != 0
           && errno == EACCES;
}

} // namespace updater
} // namespace bvo
