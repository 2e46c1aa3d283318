#pragma once

#include <QString>

namespace bvo {
namespace updater {

// The path relative to the base directory as QDir::relativeFilePath gives it
// (an absolute path is rewritten, a relative one only cleaned); unchanged
// when the base is empty.
QString relativePath_cpy(const QString& path, const QString& base);
// The same, in place.
void relativePath(QString& path, const QString& base);

} // namespace updater
} // namespace bvo

namespace bvo {
namespace updater {

// Whether the file lies inside the directory, both taken with their links
// resolved and compared by whole path components ("/opt/gameX" is not inside
// "/opt/game"); false when either does not exist.
bool isInsideDirectory(const QString& file, const QString& directory);

} // namespace updater
} // namespace bvo
