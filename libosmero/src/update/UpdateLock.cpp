#include "update/UpdateLock.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/QtLockedFile.h>

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateLock::UpdateLock(const QString& lockFilePath, const QString& markerPath)
    : m_lockFilePath(lockFilePath), m_markerPath(markerPath)
{
}

UpdateLock::~UpdateLock()
{
    if (isHeld())
        release(Marker::Keep);
}

bool UpdateLock::isHeld() const
{
    return m_file && m_file->isLocked();
}

UpdateLock::Result UpdateLock::take()
{
    // The lock file of the previous holder may have gone between our open
    // and our lock: a lock on a removed file guards nothing.
    for (;;) {
        m_file.reset(new bvo::QtLockedFile(lockFilePath()));
        if (!QDir::root().mkpath(QFileInfo(lockFilePath()).absolutePath()) || !m_file->open(QIODevice::ReadWrite)) {
            m_file.reset();
            return NoLockFile;
        }
        const bvo::QtLockedFile::Attempt wait = m_file->waitForLock(bvo::QtLockedFile::WriteLock);
        if (wait != bvo::QtLockedFile::Taken) {
            m_file.reset();
            return wait == bvo::QtLockedFile::Cancelled ? Cancelled : LockFailed;
        }
        if (m_file->isCurrent())
            break;
    }
    m_markerWritten = false;
    return Taken;
}

void UpdateLock::writeMarker(const QByteArray& content)
{
    if (!isHeld())
        return;
    if (!m_markerWritten) {
        m_markerWasThere = QFileInfo(m_markerPath).isFile() && bvo::Filesystem::readContent(m_markerPath, m_markerBefore);
        m_markerWritten = true;
    }
    if (!bvo::Filesystem::saveContent(content, m_markerPath, bvo::Filesystem::Overwrite))
        BV_LOG(4, QStringLiteral("Can not set the update marker..."));
}

void UpdateLock::cancelWait()
{
    if (m_file)
        m_file->cancelWait();
}

bool UpdateLock::isWaiting() const
{
    return m_file && m_file->isWaiting();
}

bool UpdateLock::release(Marker marker)
{
    if (!isHeld()) {
        m_file.reset();
        return true;
    }
    if (marker == Marker::Restore && m_markerWritten && m_markerWasThere) {
        if (!bvo::Filesystem::saveContent(m_markerBefore, m_markerPath, bvo::Filesystem::Overwrite))
            BV_LOG(4, QStringLiteral("Can not set the update marker..."));
    } else if (marker == Marker::Remove || (marker == Marker::Restore && m_markerWritten)) {
        if (QFileInfo::exists(m_markerPath) && !bvo::Filesystem::remove(m_markerPath))
            BV_LOG(4, QStringLiteral("Can not remove the update marker"));
    }
    if (!QFile::remove(lockFilePath()))
        BV_LOG(4, QStringLiteral("Can not remove the update marker"));
    const bool unlocked = m_file->unlock();
    if (!unlocked)
        BV_LOG(4, QStringLiteral("Can not remove the update marker, an update will be force next time"));
    m_file.reset();
    return unlocked;
}

} // namespace osmero
} // namespace bvo
