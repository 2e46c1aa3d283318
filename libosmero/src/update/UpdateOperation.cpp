/*
 * Runs one unit of update work and turns its failures into errors of the update. run() is the
 * frame around the subclass's doExecute(): it stamps the times, publishes the result and emits
 * finished() last. The path helpers serve doExecute(): each reports through the shared api and
 * tells the caller by its return value whether to go on. A refusal by the disk goes from refused()
 * through m_diskRefused to the api, where the next run() finds it and skips its work.
 */
#include "update/UpdateOperation.h"

#include "local/FileActions.h"
#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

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
    // The end is cleared first, so that while the work runs the frame has a begin and no end.
    m_timeFrame.setEnd(QDateTime());
    m_timeFrame.setBegin(QDateTime::currentDateTimeUtc());
    // Begun after the disk refused another operation: the run is ending,
    // and this one would meet the same disk.
    const bool ok = !(m_api && m_api->diskRefused()) && doExecute();
    // Passed on before finished() goes out, so that an operation begun in answer to that signal
    // already sees the refusal.
    if (m_diskRefused && m_api)
        m_api->setDiskRefused();
    // Pairs with the acquire in success(): a thread that reads 1 here also sees what the worker
    // wrote before it.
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

QString UpdateOperation::projectFilePath(const QString& path) const
{
    const QSharedPointer<Project> project = m_api->project();
    if (!project) {
        m_api->setError(OsmeroError::GenericFailure, QStringLiteral("No project to update"));
        return QString();
    }
    const QString refusal = QStringLiteral("Refusing the file path \"%1\": %2");
    QString reason;
    const QString result = update_utils::project_file_path(project->projectDirectory(), path, &reason);
    if (result.isEmpty())
        m_api->setError(OsmeroError::InvalidRemoteData, refusal.arg(path, reason));
    return result;
}

namespace {

// The words of a refusal of a path, without the path it begins with.
QString refusalWords(const QString& refusal)
{
    // The path ends at the first colon and space: "/games/game/a: not a folder" becomes "not a
    // folder". The openings tested next carry no path in front, so such a text is kept whole, even
    // with a colon in it.
    const int named = refusal.indexOf(QLatin1String(": "));
    const bool bare = refusal.startsWith(QLatin1String("the symbolic link")) || refusal.startsWith(QLatin1Char('"'))
                      || refusal.startsWith(QLatin1String("too many"));
    return bare || named < 0 ? refusal : refusal.mid(named + 2);
}

QString refusalOf(const QString& path, const QString& reason)
{
    return QStringLiteral("Refusing the file path \"%1\": %2").arg(path, refusalWords(reason));
}

} // namespace

// Without a project the answer is true and *there stays as the caller set it.
bool UpdateOperation::lookAt(const QString& path, const QString& file, bvo::PathWalk::LastName last, bool* there)
{
    const QSharedPointer<Project> project = m_api->project();
    if (!project || project->files().exists(file, there, last))
        return true;
    m_api->setError(OsmeroError::WriteError, refusalOf(path, bvo::Filesystem::lastError()));
    return false;
}

// Unlike refused(), this leaves the disk uncounted as refusing: a bad link concerns this path
// alone, and other operations may go on.
bool UpdateOperation::refusedPath(const FileActions& files, const QString& path)
{
    if (!files.pathRefused())
        return false;
    m_api->setError(OsmeroError::WriteError, refusalOf(path, files.lastRefusal()));
    return true;
}

// An empty refusal means that no reason is known: no error is set then, and reporting the failure
// stays with the caller.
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
