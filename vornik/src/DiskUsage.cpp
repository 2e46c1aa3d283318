/*
 * Reports the bytes available on the volume that holds a path, which need not exist yet. `ok`
 * tells a full volume from a failed query, as both return 0.
 */
#include <vornik/DiskUsage.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace bvo {

quint64 DiskUsage::getFreeSpace(const QString& path, bool* ok)
{
    if (path.isEmpty()) {
        if (ok)
            *ok = false;
        return 0;
    }
    QString existing = QFileInfo(path).absoluteFilePath();
    // Climbs to the nearest existing ancestor: for /data/a/b with only /data present, /data is
    // measured.
    while (!QFileInfo::exists(existing) && !QDir(existing).isRoot())
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing);
    const bool valid = storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0;
    if (ok)
        *ok = valid;
    return valid ? quint64(storage.bytesAvailable()) : 0;
}

} // namespace bvo
