#include "EngineRun.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/FailureText.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/Repository.h>
#include <bvo/osmero/UpdateCenter.h>

#include "local/ProjectDirectory.h"
#include "local/UserCacheDirectory.h"
#include "local/UpdateWriteAccess.h"
#include "update/DelayedFileRemoveManager.h"
#include "update/BesideEntries.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateProcess.h"

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>

#include <QDateTime>
#include <QMetaObject>
#include <QMutexLocker>
#include <QScopedValueRollback>


namespace bvo {
namespace osmero {

namespace {

// Other runs end one after the other: a run that waited for several of
// them plans again once for each it saw end, a few times at most.
constexpr int MaxPlansAgain = 4;

} // namespace

EngineRun::EngineRun(Osmero* root, bool checkOnly)
    : QObject(root), m_root(root), m_checkOnly(checkOnly), m_checkScript(OsmeroApi(root, this))
{
}

EngineRun::~EngineRun()
{
    m_destroying = true;
    if (m_process && m_state != State::Ended)
        m_process->stop();
    // The processes, and the operations they wait for, go before the run's
    // state that they read.
    qDeleteAll(findChildren<UpdateProcess*>(QString(), Qt::FindDirectChildrenOnly));
}

UpdateProcess* EngineRun::process() const
{
    return m_process;
}

ElevatedOperationsManager* EngineRun::madeElevatedOperations() const
{
    QMutexLocker lock(&m_root->m_elevationMutex);
    return m_root->m_elevatedOperations;
}

OsmeroApi EngineRun::api()
{
    return OsmeroApi(m_root, this);
}

QSharedPointer<RemoteProject> EngineRun::remoteProject() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_remote;
}

QList<QSharedPointer<Repository>> EngineRun::repositories() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_repositories;
}

void EngineRun::addRepositories(const QList<QSharedPointer<Repository>>& repositories)
{
    QMutexLocker lock(&m_stateMutex);
    m_repositories.append(repositories);
}

QSharedPointer<UpdateGroupManager> EngineRun::updateGroups() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_groups;
}

QSharedPointer<UpdateGroupManager> EngineRun::resetUpdateGroups()
{
    const QSharedPointer<UpdateGroupManager> groups(new UpdateGroupManager);
    QMutexLocker lock(&m_stateMutex);
    m_groups = groups;
    return groups;
}

void EngineRun::startDelayedRemoval()
{
    QSharedPointer<DelayedFileRemoveManager> remover;
    if (const QSharedPointer<Project> project = m_root->project()) {
        const QString directory = project->projectDirectory().absolutePath() / QStringLiteral(".osmero/to_remove/");
        remover.reset(new DelayedFileRemoveManager(api(), directory));
        if (!remover->clean())
            BV_LOG(5, QStringLiteral("can not remove ") + directory);
    }
    QMutexLocker lock(&m_stateMutex);
    m_remover.swap(remover);
}

bool EngineRun::removeFileLater(const QString& path, bool allowElevation)
{
    QSharedPointer<DelayedFileRemoveManager> remover;
    {
        QMutexLocker lock(&m_stateMutex);
        remover = m_remover;
    }
    return remover && remover->removeLater(path, allowElevation);
}

QSharedPointer<RemoteProject> EngineRun::loadRemoteProject()
{
    BV_LOG(0, QStringLiteral("Loading remote project"));
    const QSharedPointer<UpdateCenter> center = m_root->m_updateCenter;
    if (!center) {
        BV_LOG(0, QStringLiteral("null uc"));
        m_root->setError(OsmeroError::GenericFailure, QStringLiteral("No update center is set"));
        return {};
    }
    const QSharedPointer<RemoteProject> remote(center->project(m_project));
    return remote && remote->loadState() ? remote : QSharedPointer<RemoteProject>();
}

void EngineRun::start()
{
    advance(State::Loading);
}

bool EngineRun::stop()
{
    if (m_state == State::Ended)
        return true;
    if (!m_onStack) {
        // The steps have returned and the process runs: it ends itself.
        if (m_process)
            QMetaObject::invokeMethod(m_process.data(), &UpdateProcess::stop, Qt::QueuedConnection);
        return true;
    }
    if (m_stopAsked)
        return false;
    m_stopAsked = true;
    m_checkScript.abort();
    if (m_process)
        m_process->cancelLockWait();
    return true;
}

void EngineRun::advance(State next)
{
    {
        const QScopedValueRollback<bool> onStack(m_onStack, true);
        m_state = next;
        while (m_state != State::Ended) {
            if (m_stopAsked) {
                end(Outcome::Stopped);
                break;
            }
            next = runStep(m_state);
            // The run waits for its process, or has ended.
            if (next == m_state)
                break;
            m_state = next;
        }
    }
    // A stop that came while the steps ran interrupts the process they
    // started, now that they have returned.
    if (m_stopAsked && m_process && m_state != State::Ended)
        QMetaObject::invokeMethod(m_process.data(), &UpdateProcess::stop, Qt::QueuedConnection);
}

EngineRun::State EngineRun::runStep(State state)
{
    switch (state) {
    case State::Loading:
        return load();
    case State::Deciding:
        return decide();
    case State::CheckingScript:
        return runCheckScript();
    case State::Updating:
        return update();
    case State::Uninstalling:
        return uninstall();
    case State::Ended:
        break;
    }
    return State::Ended;
}

EngineRun::State EngineRun::load()
{
    m_start = QDateTime::currentMSecsSinceEpoch();
    m_root->env()->updateWithSystemEnv(QStringLiteral("BV_"));
    BV_LOG(0, QStringLiteral("Checking updates..."));
    m_project = m_root->project();
    // The loader's error, when loading failed, says why.
    if (!m_project)
        return failAfter(QStringLiteral("No project is loaded"));
    // Each run reports its own result: an earlier run's error or failed
    // download says nothing about this one.
    m_root->clearError();
    m_root->requestsMonitoring()->forgetFailures();
    m_root->requestsMonitoring()->resumeRequests();
    emit step(OsmeroGlobalNS::CheckingUpdate);

    // The first reader of the scan waits for it (the decision when the
    // center has no new version, otherwise the update's plan): an update's
    // list and tree arrive while the disk is scanned.
    m_project->scanDiskInBackground();
    const QSharedPointer<RemoteProject> remote = loadRemoteProject();
    {
        QMutexLocker lock(&m_stateMutex);
        m_remote = remote;
    }
    if (!m_remote)
        return failAfter(QStringLiteral("Can not read the project's state from the update center"));
    if (!m_root->project())
        return fail(OsmeroError::GenericFailure, QStringLiteral("Null project"),
                    QStringLiteral("the project was unloaded while the update center was read"));

    if (m_root->env()->get(QStringLiteral("UNINSTALL")).toBool()) {
        BV_LOG(4, QStringLiteral("!!!! Uninstalling"));
        return State::Uninstalling;
    }
    return State::Deciding;
}

EngineRun::State EngineRun::decide()
{
    QList<Component> mandatory;
    for (const Component& c : m_remote->components()) {
        m_project->addComponent(c);
        if (!c.isOptional())
            mandatory << c;
    }
    // A check only looks: what it activates stays in memory.
    m_root->activateComponents(mandatory, true, !m_checkOnly);
    emit step(OsmeroGlobalNS::RemoteProjectLoaded);
    emit componentsChanged(m_project->components());

    // Another center than the last one's (or none recorded): the game is
    // checked against what this one publishes.
    const QUrl rootUrl = m_remote->rootUrl();
    const bool centerChanged = m_project->setting(QStringLiteral("uc_url")).toUrl() != rootUrl;
    m_need = m_remote->hasUpdate() || centerChanged || m_project->state().testFlag(Project::NeedUpdate)
             || m_root->env()->isTrue(QStringLiteral("FORCE_UPDATE"))
             || m_project->hasInterruptedUpdate();
    // Before anything of the project changes.
    if (m_need && !offersInstalledOrLater())
        return failUnoffered();
    if (centerChanged) {
        BV_LOG(3, QStringLiteral("Repo url changed, forcing update"));
        m_project->setSetting(QStringLiteral("uc_url"), rootUrl.toString());
        m_project->setState(Project::NeedUpdate, true);
    }
    m_previousVersion = m_need ? bvo::VersionNumber() : m_project->version();
    // An update that is needed already does not ask the check script.
    return m_need && !m_checkOnly ? State::Updating : State::CheckingScript;
}

EngineRun::State EngineRun::runCheckScript()
{
    BV_LOG(3, QStringLiteral("Running check script"));
    CheckScript::Result result = m_checkScript.run(*m_project);
    if (result == CheckScript::Result::OwnersCopy && !m_stopAsked) {
        // Root runs no code the game's owner may have written: the update
        // center's copy runs in its place.
        BV_LOG(3, QStringLiteral("The check script in the game is not root's alone (%1): running the update "
                                 "center's")
                      .arg(m_checkScript.refusal()));
        QByteArray published;
        if (!m_checkScript.fetchPublished(*m_remote, *m_project, &published))
            return m_stopAsked ? end(Outcome::Stopped)
                               : failAfter(QStringLiteral("Can not fetch the check script from the update center"));
        result = published.isNull() ? CheckScript::Result::NoUpdateAsked
                                    : m_checkScript.runPublished(*m_project, published);
    }
    // What failed was stopped.
    if (m_stopAsked)
        return end(Outcome::Stopped);
    if (result == CheckScript::Result::Refused)
        return fail(OsmeroError::ScriptError, QStringLiteral("Can not run the check script ") + m_checkScript.refusal());
    if (result == CheckScript::Result::Failed)
        BV_LOG(5, QStringLiteral("Can't run check script, forcing update"));
    if (result != CheckScript::Result::NoUpdateAsked)
        m_need = true;
    if (m_need && !offersInstalledOrLater())
        return failUnoffered();
    if (m_need) {
        m_project->setState(Project::NeedUpdate, true);
        m_previousVersion = bvo::VersionNumber();
    }
    if (!m_need)
        return end(Outcome::UpToDate);
    return m_checkOnly ? end(Outcome::UpdateNeeded) : State::Updating;
}

EngineRun::State EngineRun::update()
{
    if (!UpdateWriteAccess::check(api(), *m_project))
        return end(Outcome::Failed);
    // The list's loader says why it failed.
    if (!m_remote->loadUpdates())
        return failAfter(QStringLiteral("Can not read the update list of %1")
                             .arg(NetworkAccessManager::loggableUrl(m_remote->rootUrl())));
    if (const QSharedPointer<UpdateCenter> center = m_root->m_updateCenter)
        addRepositories(center->defaultRepositories());
    const RemoteProject::Update next = m_remote->nextUpdate();
    // A tree that did not arrive whole said so where it was fetched.
    if (next.tree.isNull())
        return failAfter(QStringLiteral("Null update"), QStringLiteral("the update center offers no update from "
                                                                       "version %1")
                                                            .arg(m_project->version().toString()));
    if (next.patches.isEmpty())
        BV_LOG(5, QStringLiteral("Null update"));
    return startProcess(next);
}

EngineRun::State EngineRun::uninstall()
{
    if (!UpdateWriteAccess::check(api(), *m_project))
        return end(Outcome::Failed);
    // With root's rights, what the game's record keeps beside the game
    // folder goes only where the center's tree of the installed version
    // names it, which the update list describes.
    if (BesideEntries::withRootsRights(*m_project) && BesideEntries::recorded(*m_project)
        && !m_remote->loadUpdates())
        return failAfter(QStringLiteral("Can not read the update list of %1")
                             .arg(NetworkAccessManager::loggableUrl(m_remote->rootUrl())));
    return startProcess(m_remote->nullUpdate());
}

EngineRun::State EngineRun::startProcess(const RemoteProject::Update& update)
{
    // What the update may add, change or remove beside the project, decided
    // before anything changes: what the center's trees name there. The
    // service, where it acts, is told those entries and no more.
    BesideEntries beside(*m_project, *m_remote);
    if (!beside.take(update))
        return failAfter(QStringLiteral("Can not read the update center's tree of version %1")
                             .arg(m_project->version().toString()));
    QString reason;
    if (!beside.accepted(&reason))
        return fail(OsmeroError::WriteError,
                    QStringLiteral("Refusing the entries beside the game folder %1")
                        .arg(m_project->projectDirectory().absolutePath()),
                    reason);
    // A project loaded for a check has its cache only where a run made it.
    if (!UserCacheDirectory::create(m_project->cacheDirectory().absolutePath(), &reason))
        return fail(OsmeroError::WriteError, reason);
    // Only a run that changes the project clears what earlier runs parked
    // for removal: a check deletes nothing and never asks for elevation.
    startDelayedRemoval();
    m_root->setEntriesBesideProject(beside.entries());
    const QSharedPointer<UpdateGroupManager> groups = resetUpdateGroups();
    UpdateProcess* process = new UpdateProcess(api(), m_project, this);
    m_process = process;
    process->setUpdateDirectives(update);
    // With root's rights, the game's record, which its owner writes, adds
    // nothing to them.
    if (BesideEntries::withRootsRights(*m_project))
        process->setBesideNamedByCenter(beside.paths());
    emit step(OsmeroGlobalNS::Updating);
    connect(process, &UpdateProcess::finished, this, [this, process] { onProcessFinished(process); });
    connect(process, &UpdateProcess::progress, m_root, &Osmero::progress);
    connect(process, &UpdateProcess::waitingForAnotherRun, m_root, &Osmero::waitingForAnotherRun);
    connect(m_root, &Osmero::componentsChanged, process, &UpdateProcess::requestTaskComputation);
    connect(groups.data(), &UpdateGroupManager::groupsChanged, process, &UpdateProcess::requestTaskComputation);
    emit startingUpdate(process);
    // Its end may come before it returns, and end the run.
    process->execute();
    return m_state;
}

void EngineRun::onProcessFinished(UpdateProcess* process)
{
    if (process != m_process || m_state == State::Ended)
        return;
    if (!process->planOutdated() || m_destroying) {
        end(Outcome::ProcessEnded);
        return;
    }
    // Another run changed the project while this one waited for the lock:
    // this run loads what that one left and plans again from there. A
    // project that changes under every plan is never updated: the run says
    // so rather than plan for ever.
    m_process = nullptr;
    process->deleteLater();
    if (++m_plansAgain > MaxPlansAgain) {
        fail(OsmeroError::GenericFailure, QStringLiteral("Can not plan the update"),
             QStringLiteral("its record (tree, marker or journal) changed on disk after each of %1 plans, "
                            "between the plan and the start of the update")
                 .arg(m_plansAgain));
        return;
    }
    if (!m_project->reload(m_root->api())) {
        failAfter(QStringLiteral("Can not load the project again"));
        return;
    }
    advance(State::Loading);
}

bool EngineRun::offersInstalledOrLater() const
{
    const bvo::VersionNumber installed = m_project->version();
    // Nothing installed yet: any final version will do.
    if (!installed.isValid() || installed == bvo::VersionNumber(0))
        return true;
    const bvo::VersionNumber newest = m_remote->newestFinalVersion();
    return newest.isValid() && newest >= installed;
}

EngineRun::State EngineRun::failUnoffered()
{
    const bvo::VersionNumber newest = m_remote->newestFinalVersion();
    return fail(OsmeroError::GenericFailure,
                FailureText::unofferedVersion(m_remote->rootUrl(), m_project->version().toString()),
                newest.isValid() ? QStringLiteral("its newest final version is %1").arg(newest.toString())
                                 : QStringLiteral("it offers no final version"));
}

EngineRun::State EngineRun::fail(OsmeroError::UpdateErrorType type, const QString& message, const QString& cause)
{
    OsmeroError::Values values;
    if (!cause.isEmpty())
        values.insert(OsmeroError::CauseValue, cause);
    m_root->setError(type, message, values);
    return end(Outcome::Failed);
}

EngineRun::State EngineRun::failAfter(const QString& message, const QString& cause)
{
    if (!m_root->hasError())
        return fail(OsmeroError::GenericFailure, message, cause);
    BV_LOG(5, message);
    return end(Outcome::Failed);
}

EngineRun::State EngineRun::end(Outcome outcome)
{
    if (m_state == State::Ended)
        return State::Ended;
    const State from = m_state;
    m_state = State::Ended;
    // A step that failed after a stop failed because of it.
    if (outcome == Outcome::Failed && m_stopAsked)
        outcome = Outcome::Stopped;
    switch (outcome) {
    case Outcome::Stopped:
        m_root->setError(OsmeroError::UpdateInterrupted, QStringLiteral("Update Interuped"));
        break;
    case Outcome::Failed:
        break;
    case Outcome::UpdateNeeded:
        BV_LOG(0, QStringLiteral("check only => will not proceed update"));
        break;
    case Outcome::UpToDate:
    case Outcome::ProcessEnded:
        if (outcome == Outcome::UpToDate)
            BV_LOG(3, QStringLiteral("Up to date :") + m_project->version().toString());
        else if (from == State::Uninstalling && !m_root->hasError())
            removeProjectDirectory();
        BV_LOG(3, QStringLiteral("Update finished in %1 seconds")
                      .arg((QDateTime::currentMSecsSinceEpoch() - m_start) / 1000));
        break;
    }
    const UpdateResultPtr ended = result(outcome == Outcome::UpdateNeeded);
    // The run goes once its process has; the process goes once the last of
    // its operations has returned. Nothing is interrupted: the run ended.
    if (!m_destroying) {
        if (m_process) {
            connect(m_process, &QObject::destroyed, this, &QObject::deleteLater);
            m_process->interruptAndDeleteLater();
        } else {
            deleteLater();
        }
    }
    emit finished(ended);
    return State::Ended;
}

UpdateResultPtr EngineRun::result(bool needUpdate) const
{
    UpdateResultPtr result(new UpdateResult);
    result->error = m_root->lastError();
    result->needUpdate = needUpdate;
    result->needRestart = m_root->env()->get(QStringLiteral("RESTART_AFTER_UPDATE")).toBool();
    result->previousVersion = m_previousVersion;
    if (m_process)
        result->modifications = m_process->modifications();
    if (const QSharedPointer<Project> project = m_root->project()) {
        result->projectName = project->name();
        result->newVersion = project->version();
    }
    for (const NetworkRequestsMonitoring::DownloadInfo& info : m_root->requestsMonitoring()->downloads()) {
        DownloadResult d;
        d.url = info.url;
        d.status = info.httpStatus;
        d.size = quint32(info.received);
        d.elapsed = info.timer.isValid() ? info.timer.elapsed() : 0;
        result->downloads << d;
    }
    return result;
}

void EngineRun::removeProjectDirectory()
{
    BV_LOG(3, QStringLiteral("Uninstallation complete - removing project directory"));
    // Only the folder the run opened goes, whole, while it is a project:
    // never the file system root, never a folder without the project's
    // system directory, never what its path leads to now.
    const QString path = m_project->projectDirectory().absolutePath();
    const bvo::ConfinedFilesystem& folders = m_project->files();
    QString opened;
    bvo::ConfinedDirectory::Identity identity;
    if (!ProjectDirectory::isRemovableProjectDirectory(folders, path)
        || !folders.directory(path)->opened(&opened, &identity)) {
        BV_LOG(5, QStringLiteral("Not a project directory: \"%1\"").arg(path));
        BV_LOG(5, QStringLiteral("Can't remove project directory"));
        return;
    }
    // The service was allowed the folder where the run opened it, and
    // removes it only while it is the same folder.
    ElevatedOperationsManager* manager = m_project->installedAsRoot() ? m_root->elevatedOperations() : nullptr;
    const bool removed = manager ? manager->removeFolder(opened, identity.device, identity.inode)
                                 : folders.remove(path, bvo::Filesystem::Recursive);
    if (removed)
        return;
    BV_LOG(5, QStringLiteral("Can't remove project directory"));
    const QString reason = manager ? manager->lastRefusal() : bvo::Filesystem::lastError();
    if (!reason.isEmpty())
        BV_LOG(5, reason);
}

} // namespace osmero
} // namespace bvo
