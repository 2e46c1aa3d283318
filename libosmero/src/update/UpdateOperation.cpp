#include "update/UpdateOperation.h"

#include "local/FileActions.h"
#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>
#include <vornik/Logger.h>
#include <vornik/SymlinkGateRoot.h>

namespace bvo {
namespace osmero {

UpdateOperation::UpdateOperation(InternalUpdateApi* api, Type type) : m_type(type), m_api(api)
{
    // The queue and the update process own operations, never the pool.
    ref = -1;
}

UpdateOperation::~UpdateOperation() = default;

UpdateOperation::Progress UpdateOperation::progress() const
{
    Progress p;
    p.totalUnits = m_totalUnits.loadRelaxed();
    p.currentUnits = m_currentUnits.loadRelaxed();
    p.totalSize = m_totalSize.loadRelaxed();
    p.currentSize = m_currentSize.loadRelaxed();
    return p;
}

void UpdateOperation::setProgress(const Progress& progress)
{
    setTotalUnits(progress.totalUnits);
    setCurrentUnits(progress.currentUnits);
    setTotalSize(progress.totalSize);
    setCurrentSize(progress.currentSize);
}

UpdateOperation* UpdateOperation::split(const QSet<FileSignature>&)
{
    return nullptr;
}

bool UpdateOperation::executionNeeded() const
{
    return true;
}

void UpdateOperation::run()
{
    BV_LOG(3, QStringLiteral("Starting operation #%1 : %2 (%3, %4)")
                  .arg(id())
                  .arg(toString())
                  .arg(m_inputs.size())
                  .arg(m_outputs.size()));
    m_timeFrame.setEnd(QDateTime());
    m_timeFrame.setBegin(QDateTime::currentDateTimeUtc());
    // Begun after the disk refused another operation: the run is ending,
    // and this one would meet the same disk.
    const bool ok = !(m_api && m_api->diskRefused()) && doExecute();
    if (m_diskRefused && m_api)
        m_api->setDiskRefused();
    m_success.storeRelease(ok ? 1 : 0);
    if (!ok)
        BV_LOG(6, QStringLiteral("Operation failed"));
    m_timeFrame.setEnd(QDateTime::currentDateTimeUtc());
    BV_LOG(0, QStringLiteral("Operation #%1 : %2 Finished - took %3 seconds")
                  .arg(id())
                  .arg(toString())
                  .arg(m_timeFrame.duration()));
    emit finished(this);
}

QString UpdateOperation::toString() const
{
    return QStringLiteral("<unnamed operation> # ") + inputsToString();
}

QString UpdateOperation::projectFilePath(const QString& path, bvo::SymlinkGate::LastName last) const
{
    const QSharedPointer<Project> project = m_api->project();
    if (!project) {
        m_api->setError(OsmeroError::GenericFailure, QStringLiteral("No project to update"));
        return QString();
    }
    const QString refusal = QStringLiteral("Refusing the file path \"%1\": %2");
    QString reason;
    const QString result = update_utils::project_file_path(project->projectDirectory(), path, &reason);
    if (result.isEmpty()) {
        m_api->setError(OsmeroError::InvalidRemoteData, refusal.arg(path, reason));
        return QString();
    }
    // A well-formed path may still lead out through a link on the disk.
    reason = m_api->symlinkGate(update_utils::project_file_root(project->projectDirectory(), path)).check(result, last);
    if (!reason.isEmpty()) {
        m_api->setError(OsmeroError::WriteError, refusal.arg(path, reason));
        return QString();
    }
    return result;
}

bool UpdateOperation::refused(const FileActions& files, const QString& action)
{
    const QString refusal = files.lastRefusal();
    if (refusal.isEmpty())
        return false;
    // The reason as the cause too: it stays the run's, whatever fails later.
    m_api->setError(OsmeroError::WriteError, QStringLiteral("Can't %1: %2").arg(action, refusal),
                    {{OsmeroError::CauseValue, refusal}});
    setDiskRefused();
    return true;
}

void UpdateOperation::abort()
{
}

} // namespace osmero
} // namespace bvo
