/*
 * Gives operations one place to reach the running update: queue and node changes pass on to the
 * process, cache questions to the resources manager, and file work to two FileActions set up in
 * the constructor. Without a cache, lookups answer no; without a process, the version getters
 * return an invalid or default version number.
 */
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>

#include "EngineRun.h"
#include "local/FileActions.h"
#include "update/RessourcesManager.h"
#include "update/UpdateProcess.h"
#include "utils/OwnerThread.h"

namespace bvo {
namespace osmero {

InternalUpdateApi::InternalUpdateApi(const OsmeroApi& api, UpdateProcess* process,
                                     QSharedPointer<RessourcesManager> cache)
    : OsmeroApi(api), m_process(process), m_cache(std::move(cache))
{
    // The service's manager is asked for at each action: asking tells it
    // the directories it may act in as they stand.
    const FileActions::ManagerSource manager = [this] { return elevatedOperations(); };
    // Without a project, the file actions get a default ConfinedFilesystem and take ownership
    // options from the run's rights instead of the project's.
    const QSharedPointer<Project> installed = project();
    const bvo::ConfinedFilesystem files = installed ? installed->files() : bvo::ConfinedFilesystem();
    const bvo::FilesystemOptionsFlags ownership = (installed ? installed->rights() : runRights()).ownership();
    m_elevatedFiles = FileActions::forInstallation(true, manager, files, ownership);
    // Both sets share the same manager source, folder and ownership; they differ in the first
    // argument, which is true here only for a game installed as root.
    m_files = FileActions::forInstallation(installed && installed->installedAsRoot(), manager, files, ownership);
}

InternalUpdateApi::~InternalUpdateApi() = default;

bool InternalUpdateApi::isInCache(const FileSignature& signature) const
{
    return m_cache && m_cache->exists(signature);
}

bool InternalUpdateApi::isExpectedInCache(const FileSignature& signature) const
{
    return m_cache && m_cache->expects(signature);
}

// More than a query: when the cache refuses the path, this also records a write error with the
// refusal as its cause, so the caller only has to stop.
bool InternalUpdateApi::cacheRefused(const QString& path) const
{
    const QString refusal = m_cache ? m_cache->refusal(path) : QString();
    if (refusal.isEmpty())
        return false;
    setError(OsmeroError::WriteError, QStringLiteral("Can not read ") + refusal, {{OsmeroError::CauseValue, refusal}});
    return true;
}

void InternalUpdateApi::queueOperation(UpdateOperation* operation, int group)
{
    m_process->queueOperation(operation, group);
}

void InternalUpdateApi::queueOperationGenerator(UpdateOperationGenerator* generator)
{
    m_process->queueOperationGenerator(generator);
}

void InternalUpdateApi::updateNode(const ProjectNodeInfo& info)
{
    m_process->updateNode(info);
}

void InternalUpdateApi::removeNode(const QString& path)
{
    m_process->removeNode(path);
}

bvo::VersionNumber InternalUpdateApi::versionBeforeUpdate() const
{
    if (!m_process)
        return bvo::VersionNumber();
    return m_process->versionBeforeUpdate();
}

bvo::VersionNumber InternalUpdateApi::versionAfterUpdate(bool ignorePreInstallation) const
{
    if (!m_process)
        return bvo::VersionNumber();
    // A pre-installation leaves the installed version in place: with 1.0 installed and 1.1 as
    // target, it gives 1.0, or 1.1 when ignorePreInstallation is set.
    if (ignorePreInstallation || !m_process->isPreInstallation())
        return m_process->targetVersion();
    const QSharedPointer<Project> project = this->project();
    return project ? project->version() : bvo::VersionNumber();
}

ModifiedFiles InternalUpdateApi::modifications() const
{
    // A worker waits for the copy.
    UpdateProcess* process = m_process;
    // The lambda captures a local copy of the pointer, so it does not depend on this object.
    return OwnerThread::result(process, [process] { return process->modifications(); });
}

QObjectList InternalUpdateApi::answeringObjects() const
{
    QObjectList objects{m_process, rootObject()};
    if (const QSharedPointer<Project> project = this->project())
        objects << project.data();
    // The process and the root object may be null; callers get a list without null entries.
    objects.removeAll(nullptr);
    return objects;
}

ElevatedOperationsManager* InternalUpdateApi::madeElevatedOperations() const
{
    return m_run ? m_run->madeElevatedOperations() : nullptr;
}

bool InternalUpdateApi::isModified(const QString& path) const
{
    // Each call fetches the modifications anew, with the wait that brings on a worker; to test
    // many paths, take modifications() once.
    return modifications().contains(path);
}

} // namespace osmero
} // namespace bvo
