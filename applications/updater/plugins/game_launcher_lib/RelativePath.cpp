/*
 * Path helpers for the launchers: one pair shortens paths against a base, the other function tests
 * whether a file lies in a folder.
 */
#include "RelativePath.h"

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace updater {

QString relativePath_cpy(const QString& path, const QString& base)
{
    return base.isEmpty() ? path : QDir(base).relativeFilePath(path);
}

void relativePath(QString& path, const QString& base)
{
    path = relativePath_cpy(path, base);
}

} // namespace updater
} // namespace bvo

namespace bvo {
namespace updater {

bool isInsideDirectory(const QString& file, const QString& directory)
{
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
    QString canonicalDirectory = QFileInfo(directory).canonicalFilePath();
    if (canonicalFile.isEmpty() || canonicalDirectory.isEmpty())
        return false;
    // The added slash makes "/opt/game" match "/opt/game/bin" but not "/opt/gameX". The directory
    // itself does not count as inside.
    if (!canonicalDirectory.endsWith(QLatin1Char('/')))
        canonicalDirectory += QLatin1Char('/');
    return canonicalFile.startsWith(canonicalDirectory);
}

} // namespace updater
} // namespace bvo
