#include "update/UpdateLock.h"

#include "local/FileActions.h"
#include "local/ProjectDirectory.h"
#include "local/ProjectFileReader.h"

#include <bvo/osmero/Project.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/DirectoryLock.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/QtLockedFile.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace bvo {
namespace osmero {

namespace {

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

UpdateLock::UpdateLock(const Project& project, FileActions& files)
    : m_project(project),
      m_files(files),
      m_lockFilePath(ProjectDirectory::updateLockFilePath(project)),
      m_folderLockPath(ProjectDirectory::projectSystemDirectory(project).absolutePath()),
      m_markerPath(ProjectDirectory::updateInProgressFilePath(project))
{
}

UpdateLock::~UpdateLock()
{
    if (isHeld())
        release(Marker::Keep);
}

bool UpdateLock::isHeld() const
{
    return m_file && m_file->isLocked() && m_folder && m_folder->isLocked();
}

UpdateLock::Result UpdateLock::take(const Waiting& waiting)
{
    m_failure.clear();
    Result result = takeOwn(waiting);
    // This user's lock first, whatever the folder: a run never holds the
    // folder's while it waits for this user's, so none waits for another in
    // a circle.
    if (result == Taken)
        result = takeFolder(waiting);
    if (result != Taken) {
        m_folder.reset();
        if (m_file && m_file->isLocked())
            QFile::remove(m_lockFilePath);
        m_file.reset();
        return result;
    }
    m_markerWritten = false;
    return Taken;
}

UpdateLock::Result UpdateLock::takeOwn(const Waiting& waiting)
{
    bool told = false;
    // The lock file of the previous holder may have gone between our open
    // and our lock: a lock on a removed file guards nothing.
    for (;;) {
        m_file.reset(new bvo::QtLockedFile(m_lockFilePath));
        if (!bvo::Filesystem::mkpathForFile(m_lockFilePath)) {
            const QString error = bvo::Filesystem::lastError();
            m_failure = error.isEmpty() ? QFileInfo(m_lockFilePath).absolutePath() : error;
            return NoLockFile;
        }
        if (!m_file->openRegular()) {
            m_failure = m_file->errorString();
            return NoLockFile;
        }
        bvo::QtLockedFile::Attempt attempt = m_file->tryLock(bvo::QtLockedFile::WriteLock);
        if (attempt == bvo::QtLockedFile::Busy) {
            if (waiting && !told)
                waiting(m_lockFilePath);
            told = true;
            attempt = m_file->waitForLock(bvo::QtLockedFile::WriteLock);
        }
        if (attempt == bvo::QtLockedFile::Cancelled)
            return Cancelled;
        if (attempt != bvo::QtLockedFile::Taken) {
            m_failure = m_lockFilePath + QStringLiteral(": ") + systemWords(errno);
            return LockFailed;
        }
        if (m_file->isCurrent())
            return Taken;
    }
}

UpdateLock::Result UpdateLock::takeFolder(const Waiting& waiting)
{
    // Reached as every file of the game is, never through a link that
    // leads out; a run that writes the game through the service has it
    // made there.
    const bvo::ConfinedFilesystem& files = m_project.files();
    bvo::Descriptor folder = files.openFolder(m_folderLockPath);
    if (!folder.isValid() && bvo::Filesystem::lastErrorNumber() == ENOENT) {
        if (!m_files.mkpath(m_folderLockPath)) {
            const QString refusal = m_files.lastRefusal();
            m_failure = refusal.isEmpty() ? m_folderLockPath : refusal;
            return NoLockFile;
        }
        folder = files.openFolder(m_folderLockPath);
    }
    if (!folder.isValid()) {
        const QString error = bvo::Filesystem::lastError();
        m_failure = error.isEmpty() ? m_folderLockPath : error;
        return NoLockFile;
    }
    m_folder.reset(new bvo::DirectoryLock(std::move(folder)));
    bvo::DirectoryLock::Attempt attempt = m_folder->tryLock();
    if (attempt == bvo::DirectoryLock::Busy) {
        if (waiting)
            waiting(m_folderLockPath);
        attempt = m_folder->waitForLock();
    }
    if (attempt == bvo::DirectoryLock::Cancelled)
        return Cancelled;
    if (attempt != bvo::DirectoryLock::Taken) {
        m_failure = m_folderLockPath + QStringLiteral(": ") + systemWords(m_folder->error());
        return LockFailed;
    }
    return Taken;
}

bool UpdateLock::writeMarker(const UpdateMarker& marker, QString* reason)
{
    if (!isHeld()) {
        *reason = QStringLiteral("the update lock is not held");
        return false;
    }
    // What stands there is written back if the run is undone: read as the
    // project's own files are, never what a link there leads to, never
    // waited on. A folder there is no marker: the write says why it fails.
    QByteArray before;
    ProjectFileReader reader(m_project, ProjectFileReader::Record);
    const bool wasThere = reader.read(m_markerPath, &before);
    if (!wasThere && !reader.missing()) {
        *reason = reader.refusal();
        BV_LOG(4, QStringLiteral("Can not set the update marker..."));
        return false;
    }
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
    if (m_folder)
        m_folder->cancelWait();
}

bool UpdateLock::isWaiting() const
{
    return (m_file && m_file->isWaiting()) || (m_folder && m_folder->isWaiting());
}

bool UpdateLock::release(Marker marker)
{
    if (!isHeld()) {
        m_folder.reset();
        m_file.reset();
        return true;
    }
    if (marker == Marker::Restore && m_markerWritten && m_markerWasThere) {
        if (!m_files.write(m_markerPath, m_markerBefore))
            BV_LOG(4, QStringLiteral("Can not set the update marker..."));
    } else if (marker == Marker::Remove || (marker == Marker::Restore && m_markerWritten)) {
        bool there = false;
        if (m_project.files().exists(m_markerPath, &there) && there && !m_files.remove(m_markerPath, false))
            BV_LOG(4, QStringLiteral("Can not remove the update marker"));
    }
    if (!QFile::remove(m_lockFilePath))
        BV_LOG(4, QStringLiteral("Can not remove the update marker"));
    const bool unlocked = m_file->unlock();
    if (!unlocked)
        BV_LOG(4, QStringLiteral("Can not remove the update marker, an update will be force next time"));
    m_file.reset();
    // Last: a run of another user that waits for the folder finds what this
    // one left.
    m_folder.reset();
    return unlocked;
}

} // namespace osmero
} // namespace bvo
