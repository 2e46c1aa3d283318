#include "update/UpdateLock.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/QtLockedFile.h>

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateLock::UpdateLock(const QString& markerPath) : m_markerPath(markerPath) {}

UpdateLock::~UpdateLock()
{
    if (isHeld())
        release();
}

QString UpdateLock::lockFilePath() const
{
    return m_markerPath + QStringLiteral("_lock");
}

bool UpdateLock::isHeld() const
{
    return m_file && m_file->isLocked();
}

UpdateLock::Result UpdateLock::take(const QByteArray& markerContent)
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
    if (!bvo::Filesystem::saveContent(markerContent, m_markerPath))
        BV_LOG(4, QStringLiteral("Can not set the update marker..."));
    return Taken;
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

bool UpdateLock::release()
{
    if (!isHeld()) {
        m_file.reset();
        return true;
    }
    if (QFileInfo::exists(m_markerPath) && !bvo::Filesystem::remove(m_markerPath))
        BV_LOG(4, QStringLiteral("Can not remove the update marker"));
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
