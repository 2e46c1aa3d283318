#include "update/UpdateRunClaim.h"

#include <bvo/osmero/Project.h>

#include "local/FastNodeInfoSaving.h"
#include "local/FileActions.h"
#include "local/LegacyRunFiles.h"
#include "local/ProjectDirectory.h"
#include "local/ProjectFileReader.h"
#include "local/UpdateMarker.h"
#include "update/InternalUpdateApi.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateRunClaim::UpdateRunClaim(const InternalUpdateApi& api, const Project& project)
    : m_api(api), m_project(project)
{
}

UpdateRunClaim::~UpdateRunClaim() = default;

bool UpdateRunClaim::take(const UpdateLock::Waiting& waiting)
{
    m_lock.reset(new UpdateLock(m_project, m_api.files()));
    const UpdateLock::Result taken = m_lock->take(waiting);
    const QString failure = m_lock->failure();
    switch (taken) {
    case UpdateLock::Taken:
        return true;
    case UpdateLock::NoLockFile:
        m_api.setError(OsmeroError::LockError, QStringLiteral("Can't lock update directory"),
                       {{OsmeroError::CauseValue, failure}});
        break;
    case UpdateLock::LockFailed:
        m_api.setError(OsmeroError::AnotherInstanceRunning, QStringLiteral("Another instance is already running"),
                       {{OsmeroError::CauseValue, failure}});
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
    if (!m_journalTaken && !takeCachedJournal(&reason)) {
        m_api.setError(OsmeroError::WriteError, QStringLiteral("Can not copy the update journal: %1").arg(reason),
                       {{OsmeroError::CauseValue, reason}});
        return false;
    }
    m_journalTaken = true;
    if (!m_lock->writeMarker(UpdateMarker(base, target, takesEarlier), &reason)) {
        m_api.setError(OsmeroError::WriteError, QStringLiteral("Can not set the update marker: %1").arg(reason),
                       {{OsmeroError::CauseValue, reason}});
        return false;
    }
    m_markerFate = UpdateLock::Marker::Restore;
    return true;
}

bool UpdateRunClaim::takeCachedJournal(QString* reason) const
{
    // Where an earlier build kept the journal of a run that wrote the game
    // through the service: in the cache of that run's user, under the
    // identity its marker holds. Every folder whose marker names it, the
    // one it was written for and each copy of it, may still resume from it:
    // it is never changed, and each takes a copy of its records into its
    // own journal. Another user's is out of reach.
    const UpdateMarker found = UpdateMarker::read(m_project, ProjectDirectory::updateInProgressFilePath(m_project));
    const QString theirs = ProjectDirectory::runCachedNodesFilePath(m_project, found.run());
    if (theirs.isEmpty() || !QFileInfo(theirs).isFile())
        return true;
    QByteArray records;
    ProjectFileReader reader(m_project, ProjectFileReader::Record);
    if (!reader.read(theirs, &records)) {
        *reason = reader.refusal();
        return false;
    }
    const QString ours = ProjectDirectory::projectCachedNodesFilePath(m_project);
    FastNodeInfoSaving journal(ours, false, &m_project.files());
    journal.appendThrough(&m_api.files());
    if (journal.appendRecords(records))
        return true;
    *reason = m_api.files().lastRefusal();
    if (reason->isEmpty())
        *reason = bvo::Filesystem::lastError().isEmpty() ? ours : bvo::Filesystem::lastError();
    return false;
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
