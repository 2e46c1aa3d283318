#include "local/WriteAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

bool refuse(const QString& path, int error, QString* reason)
{
    *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

} // namespace

bool WriteAccess::check(const QString& directory, QString* reason)
{
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    struct stat st;
    while (stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(path, errno, reason);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return refuse(path, ENOENT, reason);
        path = parent;
    }
    if (!S_ISDIR(st.st_mode))
        return refuse(path, ENOTDIR, reason);
    // Writing in a directory takes both: adding its entries, and reaching
    // them; asked for the ids the process writes with.
    if (faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return refuse(path, errno, reason);
    return true;
}

} // namespace osmero
} // namespace bvo
