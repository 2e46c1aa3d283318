#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bvo {
namespace updater {

bool UnwritableFolder::beyondRights(const QString& folder, QString* cause, bool* readOnly)
{
    QFileInfo existing(QDir::cleanPath(QDir(folder).absolutePath()));
    while (!existing.exists() && !existing.isRoot())
        existing.setFile(existing.path());
    const QByteArray path = QFile::encodeName(existing.filePath());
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

} // namespace updater
} // namespace bvo
