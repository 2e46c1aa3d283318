/*
 * Forwards calls to the engine root and, while one exists, to its current run. The root is
 * dereferenced unchecked, so it must be non-null and outlive this object. The run may be null:
 * calls that need it then return an empty or false result or do nothing. Changes to the process
 * environment, components and extra nodes are handed to the thread of the object that owns them,
 * and the caller blocks until they are done.
 */
#include <bvo/osmero/OsmeroApi.h>

#include <bvo/osmero/Osmero.h>

#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>

#include "EngineRun.h"
#include "update/UpdateGroupManager.h"
#include "utils/OwnerThread.h"

namespace bvo {
namespace osmero {

OsmeroApi::OsmeroApi(Osmero* root, EngineRun* run) : m_root(root), m_run(run)
{
}

OsmeroApi::~OsmeroApi() = default;

NetworkAccessManager* OsmeroApi::networkManager() const
{
    return m_root->networkManager();
}

Environnement* OsmeroApi::env() const
{
    return m_root->env();
}

QSharedPointer<Project> OsmeroApi::project() const
{
    return m_root->project();
}

RunRights OsmeroApi::runRights() const
{
    return m_root->runRights();
}

QSharedPointer<RemoteProject> OsmeroApi::remoteProject() const
{
    // The run's remote project takes precedence, even if it is null; the root's is consulted only
    // when there is no run.
    return m_run ? m_run->remoteProject() : m_root->remoteProject();
}

QList<QSharedPointer<Repository>> OsmeroApi::repositories() const
{
    return m_run ? m_run->repositories() : QList<QSharedPointer<Repository>>();
}

bool OsmeroApi::removeFileLater(const QString& path, bool allowElevation) const
{
    // Without a run nothing is scheduled and the answer is false.
    return m_run && m_run->removeFileLater(path, allowElevation);
}

QObject* OsmeroApi::rootObject() const
{
    return m_root;
}

OsmeroError OsmeroApi::setError(OsmeroError::UpdateErrorType type, const QString& message,
                                const OsmeroError::Values& values) const
{
    return m_root->setError(type, message, values);
}

bool OsmeroApi::hasError() const
{
    return m_root->hasError();
}

void OsmeroApi::setProgress(double x, const QString& message)
{
    m_root->setProgress(x, message);
}

ElevatedOperationsManager* OsmeroApi::elevatedOperations()
{
    return m_root->elevatedOperations();
}

QSharedPointer<UpdateGroupManager> OsmeroApi::updateGroups() const
{
    return m_run ? m_run->updateGroups() : QSharedPointer<UpdateGroupManager>();
}

void OsmeroApi::restartAfterUpdate()
{
    // Only records the wish in the root's environment; this call restarts nothing itself.
    m_root->env()->set(QStringLiteral("RESTART_AFTER_UPDATE"), QVariant(true));
}

bool OsmeroApi::addUpdateGroup(int priority, const QString& label)
{
    // The local shared pointer keeps the manager alive for the length of the call. False covers
    // both a missing manager and a group it did not add.
    const QSharedPointer<UpdateGroupManager> groups = updateGroups();
    return groups && groups->addGroup(priority, label);
}

void OsmeroApi::addUpdateGroupComponent(int priority, const QString& component)
{
    if (const QSharedPointer<UpdateGroupManager> groups = updateGroups())
        groups->addComponent(priority, component);
}

bool OsmeroApi::isModified(const QString&) const
{
    return false;
}

void OsmeroApi::setSystemEnv(const QByteArray& name, const QByteArray& value)
{
    // Capturing by reference is sound only because the caller waits: without WaitForIt both
    // references could dangle. The variable is set for the whole process, so child processes
    // started later inherit it by default.
    OwnerThread::run(m_root, OwnerThread::WaitForIt, [&name, &value] { qputenv(name.constData(), value); });
}

bool OsmeroApi::activateComponent(const QByteArray& component, bool activate)
{
    Osmero* root = m_root;
    return OwnerThread::result(root, [root, &component, activate] { return root->activateComponent(component, activate); });
}

void OsmeroApi::addExtraNode(const QString& path)
{
    // The copy keeps the project alive until the call has run.
    const QSharedPointer<Project> project = m_root->project();
    // With no project loaded the path is dropped without a report.
    if (project)
        OwnerThread::run(project.data(), OwnerThread::WaitForIt, [&project, &path] { project->addExtraNode(path); });
}

void OsmeroApi::removeExtraNode(const QString& path)
{
    // Held for the same reason as in addExtraNode(): the project's thread uses it while this one
    // waits.
    const QSharedPointer<Project> project = m_root->project();
    if (project)
        OwnerThread::run(project.data(), OwnerThread::WaitForIt, [&project, &path] { project->removeExtraNode(path); });
}

} // namespace osmero
} // namespace bvo
