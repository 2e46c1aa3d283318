#include "update/UpdateRunClaim.h"

#include <bvo/osmero/Project.h>

#include "local/LegacyRunFiles.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateMarker.h"
#include "update/InternalUpdateApi.h"

#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateRunClaim::UpdateRunClaim(const InternalUpdateApi& api, const Project& project)
    : m_api(api), m_project(project)
{
}

UpdateRunClaim::~UpdateRunClaim() = default;

bool UpdateRunClaim::take()
{
    m_lock.reset(new UpdateLock(ProjectDirectory::updateLockFilePath(m_project),
                                ProjectDirectory::updateInProgressFilePath(m_project), m_api.files()));
    switch (m_lock->take()) {
    case UpdateLock::Taken:
        return true;
    case UpdateLock::NoLockFile:
        m_api.setError(OsmeroError::LockError, QStringLiteral("Can't lock update directory"));
        break;
    case UpdateLock::LockFailed:
        m_api.setError(OsmeroError::AnotherInstanceRunning, QStringLiteral("Another instance is already running"));
        break;
    case UpdateLock::Cancelled:
        BV_LOG(4, QStringLiteral("Interupting ongoing update"));
        m_api.setError(OsmeroError::UpdateInterrupted, QStringLiteral("Update Interuped"));
        break;
    }
    m_lock.reset();
    return false;
}

bool UpdateRunClaim::writeMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target)
{
    QString reason;
    const bool takesEarlier = LegacyRunFiles::of(m_project).belongsToFolder();
    const QByteArray home = UpdateMarker::folderIdentity(m_project.projectDirectory().absolutePath());
    QByteArray run;
    if (!takeOwnJournal(home, &run, &reason)) {
        m_api.setError(OsmeroError::WriteError, QStringLiteral("Can not copy the update journal: %1").arg(reason),
                       {{OsmeroError::CauseValue, reason}});
        return false;
    }
    if (!m_lock->writeMarker(base, target, &reason, takesEarlier, run, home)) {
        m_api.setError(OsmeroError::WriteError, QStringLiteral("Can not set the update marker: %1").arg(reason),
                       {{OsmeroError::CauseValue, reason}});
        return false;
    }
    m_markerFate = UpdateLock::Marker::Restore;
    return true;
}

bool UpdateRunClaim::takeOwnJournal(const QByteArray& home, QByteArray* run, QString* reason) const
{
    const UpdateMarker marker = UpdateMarker::read(ProjectDirectory::updateInProgressFilePath(m_project));
    if (marker.home().isEmpty() || home.isEmpty() || marker.home() == home)
        return true;
    // A copy of the folder whose cut run kept its journal in this user's
    // cache: the folder it was copied from still names that journal, and
    // removes it at its next save.
    const QString theirs = ProjectDirectory::runCachedNodesFilePath(m_project, marker.run());
    const QByteArray own = UpdateMarker::newRun();
    const QString ours = ProjectDirectory::runCachedNodesFilePath(m_project, own);
    if (!theirs.isEmpty() && QFileInfo(theirs).isFile()) {
        QFile from(theirs);
        if (!QDir().mkpath(QFileInfo(ours).absolutePath()) || !from.copy(ours)) {
            *reason = QStringLiteral("%1: %2").arg(ours, from.errorString());
            return false;
        }
    }
    *run = own;
    return true;
}

bool UpdateRunClaim::release(bool allDone)
{
    const bool released = !m_lock || m_lock->release(allDone ? UpdateLock::Marker::Remove : m_markerFate);
    m_lock.reset();
    return released;
}

void UpdateRunClaim::cancelWait()
{
    if (m_lock)
        m_lock->cancelWait();
}

} // namespace osmero
} // namespace bvo
