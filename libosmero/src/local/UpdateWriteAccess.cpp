#include "local/UpdateWriteAccess.h"

#include "local/ProjectDirectory.h"
#include "local/WriteAccess.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Project.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

bool UpdateWriteAccess::check(OsmeroApi api, const Project& project)
{
    const QString directory = project.projectDirectory().absolutePath();
    const QString failure = QStringLiteral("Can't write %1 to disk").arg(directory);
    QString cause;
    if (WriteAccess::readOnlyFileSystem(directory, &cause)) {
        api.setError(OsmeroError::WriteError, failure, {{OsmeroError::CauseValue, cause}});
        return false;
    }
    // A folder of the user's own that its mode closes: they may open it
    // themselves, and administrator rights are never asked for it.
    const auto refuse = [&](const QString& advice) {
        OsmeroError::Values values{{OsmeroError::CauseValue, cause}};
        if (!advice.isEmpty())
            values.insert(OsmeroError::HintValue, advice);
        api.setError(OsmeroError::WriteError, failure, values);
        return false;
    };
    QString advice;
    if (WriteAccess::check(directory, &cause)) {
        // The run ends by replacing the project's own files: found now, a
        // file of another user there costs no download.
        const QString system = project.systemDirectory().absolutePath();
        if (project.installedAsRoot()
            || (WriteAccess::check(system, &cause)
                && WriteAccess::checkFile(ProjectDirectory::projectTreeFilePath(project), &cause)
                && WriteAccess::checkFile(ProjectDirectory::projectSettingsFilePath(project), &cause)))
            return true;
        WriteAccess::closedByItsMode(system, &advice);
        return refuse(advice);
    }
    if (WriteAccess::closedByItsMode(directory, &advice))
        return refuse(advice);
    // osmero-service writes where this process may not; the system
    // directory it makes here is the first thing an update writes.
    ElevatedOperationsManager* manager = api.elevatedOperations();
    if (manager->mkpath(project.systemDirectory().absolutePath()))
        return true;
    // Without the service, the directory's own refusal is only the reason
    // the service was needed: why it could not start is the run's cause.
    const AbstractOsmeroServiceProvider::StartFailure elevation = manager->elevationFailure();
    if (!elevation.cause.isEmpty()) {
        OsmeroError::Values values{{OsmeroError::CauseValue, elevation.cause}};
        if (!elevation.hint.isEmpty())
            values.insert(OsmeroError::HintValue, elevation.hint);
        BV_LOG(5, QStringLiteral("%1: %2").arg(failure, cause));
        api.setError(OsmeroError::WriteError, QStringLiteral("The update needs administrator rights"), values);
        return false;
    }
    const QString refusal = manager->lastRefusal();
    if (!refusal.isEmpty())
        cause += QStringLiteral("; osmero-service refused: ") + refusal;
    api.setError(OsmeroError::WriteError, failure, {{OsmeroError::CauseValue, cause}});
    return false;
}

} // namespace osmero
} // namespace bvo
