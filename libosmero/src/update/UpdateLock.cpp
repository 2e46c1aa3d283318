#include "update/UpdateLock.h"

#include "local/FileActions.h"
#include "local/UpdateMarker.h"

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/QtLockedFile.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace bvo {
namespace osmero {

UpdateLock::UpdateLock(const QString& lockFilePath, const QString& markerPath, FileActions& files)
    : m_lockFilePath(lockFilePath), m_markerPath(markerPath), m_files(files)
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

bool UpdateLock::writeMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, QString* reason,
                             bool takesEarlier, const QByteArray& run, const QByteArray& home)
{
    if (!isHeld()) {
        *reason = QStringLiteral("the update lock is not held");
        return false;
    }
    // What stands there is written back if the run is undone: only a
    // regular file, never what a link there leads to, never waited on.
    QByteArray before;
    const bool wasThere = bvo::ConfinedFilesystem().read(m_markerPath, UpdateMarker::MaxSize, &before);
    // A folder there is no marker: the write says why it fails.
    const int error = bvo::Filesystem::lastErrorNumber();
    if (!wasThere && error != ENOENT && error != EISDIR) {
        *reason = bvo::Filesystem::lastError();
        BV_LOG(4, QStringLiteral("Can not set the update marker..."));
        return false;
    }
    const QByteArray kept = !run.isEmpty() ? run : wasThere ? UpdateMarker::fromContent(before).run() : QByteArray();
    const UpdateMarker marker(base, target, kept.isEmpty() ? UpdateMarker::newRun() : kept, takesEarlier, home);
    if (!m_files.write(m_markerPath, marker.content())) {
        const QString refusal = m_files.lastRefusal();
        *reason = refusal.isEmpty() ? m_markerPath : refusal;
        BV_LOG(4, QStringLiteral("Can not set the update marker..."));
        return false;
    }
    if (!m_markerWritten) {
        m_markerWritten = true;
        m_markerWasThere = wasThere;
        m_markerBefore = before;
    }
    return true;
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
        if (!m_files.write(m_markerPath, m_markerBefore))
            BV_LOG(4, QStringLiteral("Can not set the update marker..."));
    } else if (marker == Marker::Remove || (marker == Marker::Restore && m_markerWritten)) {
        if (QFileInfo::exists(m_markerPath) && !m_files.remove(m_markerPath, false))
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
