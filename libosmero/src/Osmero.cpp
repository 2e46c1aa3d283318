#include <bvo/osmero/Osmero.h>

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/Repository.h>
#include <bvo/osmero/UpdateCenter.h>

#include "ErrorRecord.h"
#include "ServiceAllowList.h"
#include "local/FileActions.h"
#include "local/ProjectDirectory.h"
#include "local/UserCacheDirectory.h"
#include "local/WriteAccess.h"
#include "local/serialization/ProjectLoader.h"
#include "script/ScriptEngine.h"
#include "update/DelayedFileRemoveManager.h"
#include "update/ModificationPlan.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateProcess.h"
#include "utils/OwnerThread.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/MetaTypes.h>
#include <vornik/Path.h>
#include <vornik/PathGate.h>

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QMetaObject>
#include <QMetaType>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <utility>

namespace bvo {
namespace osmero {

Osmero::Osmero(QObject* parent)
    : QObject(parent),
      m_monitor(new NetworkRequestsMonitoring(this)),
      m_lastError(new ErrorRecord),
      m_serviceAllowList(new ServiceAllowList)
{
    bvo::bv_register_meta_type<Component>("bvo::osmero::Component");
    bvo::bv_register_meta_type<QList<Component>>("QList<bvo::osmero::Component>");
    bvo::bv_register_meta_type<OsmeroGlobalNS::Step>("bvo::osmero::Step");
    bvo::bv_register_meta_type<OsmeroGlobalNS::SystemResourcesUsage>("bvo::osmero::SystemResourcesUsage");
    bvo::bv_register_meta_type<Progress>("bvo::osmero::Progress");
    bvo::bv_register_meta_type<UpdateResult>("bvo::osmero::UpdateResult");
    bvo::bv_register_meta_type<UpdateResultPtr>("bvo::osmero::UpdateResultPtr");
}

Osmero::~Osmero()
{
    // Update processes go first: one that has not finished waits for its
    // workers, which may still use the delayed-file remover.
    const QList<UpdateProcess*> processes = findChildren<UpdateProcess*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(processes);
    QMutexLocker lock(&m_removerMutex);
    m_delayedRemover.reset();
}

NetworkAccessManager* Osmero::networkManager() const
{
    NetworkAccessManager* manager = NetworkAccessManager::forThread(m_monitor);
    // How long a request may get no answer at all, in ms ("ANSWER_TIMEOUT_MS").
    bool set = false;
    const int answerMs = m_env.get(QStringLiteral("ANSWER_TIMEOUT_MS")).toInt(&set);
    manager->setAnswerTimeout(set && answerMs > 0 ? answerMs : NetworkAccessManager::kDefaultAnswerTimeoutMs);
    return manager;
}

bool Osmero::loadProject(const QString& name, const QDir& directory)
{
    BV_LOG(0, QStringLiteral("Loading local project"));
    // The name becomes a directory below the shared cache parent, which the
    // cache set-up may change or remove: one plain name, nothing else.
    const bvo::PathGate::Rule rule = bvo::PathGate::checkName(name);
    if (rule != bvo::PathGate::Accepted) {
        setError(OsmeroError::GenericFailure,
                 QStringLiteral("Invalid project name \"%1\": %2").arg(name, bvo::PathGate::ruleText(rule)));
        m_project.reset();
        return false;
    }
    const QDir cache = createCacheDirectory(name);
    if (!UserCacheDirectory::isPrivate(cache.absolutePath())) {
        // createCacheDirectory said why; a foreign directory is never read.
        m_project.reset();
        return false;
    }
    m_project.reset(bv_load_project(api(), name, directory, cache, true));
    if (!m_project || !m_project->isValid())
        return false;
    m_env.set(QStringLiteral("PROJECT_DIR"), m_project->projectDirectory().absolutePath());
    return true;
}

void Osmero::setElevatedOperationsManagerProvider(ElevatedOperationsManagerProvider* provider)
{
    m_elevationProvider = provider;
}

void Osmero::addRepository(const QUrl&)
{
}

void Osmero::set(const QString& key, const QVariant& value)
{
    m_env.set(key, value);
}

OsmeroApi Osmero::api() const
{
    return OsmeroApi(const_cast<Osmero*>(this));
}

Environnement* Osmero::env() const
{
    return &m_env;
}

QSharedPointer<Project> Osmero::project() const
{
    return m_project;
}

QSharedPointer<RemoteProject> Osmero::remoteProject() const
{
    return m_remoteProject;
}

QList<QSharedPointer<Repository>> Osmero::repositories() const
{
    return m_repositories;
}

void Osmero::addRepositories(const QList<QSharedPointer<Repository>>& repositories)
{
    m_repositories.append(repositories);
}

QSharedPointer<UpdateGroupManager> Osmero::updateGroups() const
{
    return m_updateGroups;
}

QSharedPointer<UpdateGroupManager> Osmero::resetUpdateGroups()
{
    m_updateGroups.reset(new UpdateGroupManager);
    return m_updateGroups;
}

void Osmero::setUpdateCenter(const QUrl& url, Flags)
{
    m_updateCenter.reset(new UpdateCenter(url, api()));
}

OsmeroError Osmero::lastError() const
{
    return m_lastError->get();
}

bool Osmero::hasError() const
{
    return m_lastError->isSet();
}

OsmeroError Osmero::setError(OsmeroError::UpdateErrorType type, const QString& message,
                             const OsmeroError::Values& values)
{
    BV_LOG(5, message);
    return m_lastError->set(type, message, values);
}

void Osmero::setProgress(double x, const QString& message)
{
    Progress p(x);
    p.setMessage(message);
    emit progress(p);
}

ElevatedOperationsManager* Osmero::elevatedOperations()
{
    ElevatedOperationsManager* manager = findElevatedOperations();
    manager->allowDirectories(m_serviceAllowList->directories(m_project.data(), m_env));
    return manager;
}

void Osmero::setEntriesBesideProject(const QStringList& names)
{
    m_serviceAllowList->setEntriesBesideProject(names);
}

ElevatedOperationsManager* Osmero::findElevatedOperations()
{
    {
        QMutexLocker lock(&m_elevationMutex);
        if (m_elevatedOperations)
            return m_elevatedOperations;
    }
    static const char* const typeName = "bvo::osmero::ElevatedOperationsManager*";
    bvo::bv_register_meta_type<ElevatedOperationsManager*>(typeName);

    // The provider's method may run on the host's thread; the lock is not
    // held across it so that thread may ask for the manager itself.
    ElevatedOperationsManager* manager = nullptr;
    QObject* provider = dynamic_cast<QObject*>(m_elevationProvider);
    if (provider) {
        OwnerThread::run(provider, OwnerThread::WaitForIt, [provider, &manager] {
            QMetaObject::invokeMethod(provider, "elevatedOperationsManager", Qt::DirectConnection,
                                      QGenericArgument("bvo::osmero::ElevatedOperationsManager*&", &manager));
        });
    }

    QMutexLocker lock(&m_elevationMutex);
    if (m_elevatedOperations)
        return m_elevatedOperations;
    if (manager) {
        m_elevatedOperations = manager;
    } else {
        BV_LOG(6, QStringLiteral("No elevation manager set - can not run elevated operations"));
        // Made on the calling thread, which may be a worker: the manager
        // belongs on the root's thread, and the root owns it.
        m_ownElevatedOperations.reset(new ElevatedOperationsManager);
        m_ownElevatedOperations->moveToThread(thread());
        m_elevatedOperations = m_ownElevatedOperations.data();
    }
    return m_elevatedOperations;
}

void Osmero::startDelayedRemoval()
{
    QSharedPointer<DelayedFileRemoveManager> remover;
    if (m_project) {
        const QString directory = m_project->projectDirectory().absolutePath() / QStringLiteral(".osmero/to_remove/");
        remover.reset(new DelayedFileRemoveManager(this, directory));
        if (!remover->clean())
            BV_LOG(5, QStringLiteral("can not remove ") + directory);
    }
    QMutexLocker lock(&m_removerMutex);
    m_delayedRemover.swap(remover);
}

bool Osmero::removeFileLater(const QString& path, bool allowElevation)
{
    QSharedPointer<DelayedFileRemoveManager> remover;
    {
        QMutexLocker lock(&m_removerMutex);
        remover = m_delayedRemover;
    }
    return remover && remover->removeLater(path, allowElevation);
}

QDir Osmero::createCacheDirectory(const QString& name)
{
    QString note;
    const QDir dir(UserCacheDirectory::pathFor(name, &note));
    if (!note.isEmpty())
        BV_LOG(4, note);
    const QString path = dir.absolutePath();
    QString reason;
    if (!UserCacheDirectory::checkExisting(path, &reason)) {
        setError(OsmeroError::WriteError, reason);
        return dir;
    }
    if (m_env.isTrue(QStringLiteral("IGNORE_PREVIOUS_CACHE")) && QFileInfo::exists(path)
        && !bvo::Filesystem::remove(path, bvo::Filesystem::Recursive))
        BV_LOG(5, QStringLiteral("can't remove cache dir"));
    if (!UserCacheDirectory::create(path, &reason))
        setError(OsmeroError::WriteError, reason);
    return dir;
}

bool Osmero::activateComponents(const QList<Component>& components, bool activate)
{
    const QSharedPointer<Project> project = m_project;
    if (!project || !project->isValid())
        return false;
    bool changed = false;
    for (const Component& c : components) {
        if (project->componentByName(c.name()).isActivated() == activate)
            continue;
        BV_LOG(3, QStringLiteral("%1activating component '%2'")
                      .arg(activate ? QString() : QStringLiteral("de"), QString::fromUtf8(c.name())));
        if (project->activateComponent(c, activate))
            changed = true;
        else
            BV_LOG(4, QStringLiteral("Can not change component %1 state ( -> %2)")
                          .arg(QString::fromUtf8(c.name()))
                          .arg(activate ? 1 : 0));
    }
    if (!changed)
        return true;
    emit componentsChanged(project->components());
    if (project->saveSettings(elevatedOperations()))
        return true;
    BV_LOG(5, QStringLiteral("Can not save project settings (list of components updated)"));
    return false;
}

bool Osmero::activateComponent(const QByteArray& component, bool activate)
{
    const QSharedPointer<Project> project = m_project;
    if (!project || !project->componentByName(component).isValid())
        return false;
    return activateComponents(QList<Component>() << Component(component), activate);
}

void Osmero::stop()
{
    // Whatever the run waits for ends now: its requests on every thread
    // (new ones fail until the next run) and the start of the service.
    m_monitor->stopRequests();
    {
        QMutexLocker lock(&m_elevationMutex);
        if (m_elevatedOperations)
            m_elevatedOperations->cancelElevation();
    }
    // A run still on the stack (stop() came through one of its nested event
    // loops): it ends with error 1 at its next step; its process, if it
    // started one, is interrupted once it has unwound.
    if (m_busy.loadAcquire() != 0) {
        if (m_stopAsked)
            return;
        m_stopAsked = true;
        if (m_checkScript)
            m_checkScript->abort();
        if (m_process)
            m_process->cancelLockWait();
        emit stopped();
        return;
    }
    interruptProcess();
    emit stopped();
}

void Osmero::interruptProcess()
{
    // From the event loop, the process interrupts its run and emits its
    // finished(): the run's result follows stopped(). It goes once none of
    // its operations runs any more.
    if (m_process)
        m_process->interruptAndDeleteLater();
    m_process.clear();
}

void Osmero::setSystemResourcesUsageConstraint(OsmeroGlobalNS::SystemResourcesUsage flags)
{
    const int threads = flags.testFlag(OsmeroGlobalNS::LimitedResourcesUsage) ? 1 : QThread::idealThreadCount() - 1;
    m_env.set(QStringLiteral("DOWNLOAD_THREADS"), threads);
    if (m_process)
        m_process->adaptSystemResourcesUsage();
}

bool Osmero::endIfStopAsked()
{
    if (!m_stopAsked)
        return false;
    setError(OsmeroError::UpdateInterrupted, QStringLiteral("Update Interuped"));
    emit finished(buildResult(lastError(), false));
    return true;
}

void Osmero::update()
{
    startRun(false);
}

void Osmero::checkUpdate()
{
    startRun(true);
}

void Osmero::startRun(bool checkOnly)
{
    // Delivered by a nested event loop of a run on the stack: it starts once
    // that run has returned, never inside it.
    if (m_busy.loadAcquire() != 0) {
        m_deferredRuns << checkOnly;
        return;
    }
    m_busy.ref();
    doUpdate(checkOnly);
    m_busy.deref();
    // A stop that came during the run goes ahead now.
    if (m_stopAsked) {
        m_stopAsked = false;
        interruptProcess();
    }
    const QList<bool> deferred = std::exchange(m_deferredRuns, {});
    for (const bool check : deferred)
        QTimer::singleShot(0, this, check ? &Osmero::checkUpdate : &Osmero::update);
}

void Osmero::clearError()
{
    m_lastError->clear();
}

void Osmero::doUpdate(bool checkOnly)
{
    m_runStart = QDateTime::currentMSecsSinceEpoch();
    m_env.updateWithSystemEnv(QStringLiteral("BV_"));
    BV_LOG(0, QStringLiteral("Checking updates..."));
    const QSharedPointer<Project> project = m_project;
    if (!project) {
        // The loader's error, when loading failed, says why.
        if (!hasError())
            setError(OsmeroError::GenericFailure, QStringLiteral("No project is loaded"));
        failure();
        return;
    }
    // Each run reports its own result: an earlier run's error or failed
    // download says nothing about this one.
    clearError();
    m_monitor->forgetFailures();
    m_monitor->resumeRequests();
    emit step(OsmeroGlobalNS::CheckingUpdate);

    QFuture<void> scan = QtConcurrent::run([project] { project->loadDiskContent(); });
    // A state that failed to load is loaded again: what a failed load left
    // (no versions, no components) must never pass for "up to date".
    if (!m_remoteProject || !m_remoteStateLoaded) {
        if (!loadRemoteProject()) {
            scan.waitForFinished();
            failure();
            return;
        }
    }
    scan.waitForFinished();
    if (!m_project) {
        setError(OsmeroError::GenericFailure,
                 QStringLiteral("Null project: the project was unloaded while the update center was read"));
        failure();
        return;
    }
    const QSharedPointer<RemoteProject> remote = m_remoteProject;
    if (!remote) {
        setError(OsmeroError::GenericFailure, QStringLiteral("Null remote: the update center's project was not read"));
        failure();
        return;
    }
    startDelayedRemoval();

    if (m_env.get(QStringLiteral("UNINSTALL")).toBool()) {
        BV_LOG(4, QStringLiteral("!!!! Uninstalling"));
        if (!checkWriteAccess()) {
            failure();
            return;
        }
        startUpdateProcess(remote->nullUpdate());
        return;
    }

    QList<Component> mandatory;
    for (const Component& c : remote->components()) {
        project->addComponent(c);
        if (!c.isOptional())
            mandatory << c;
    }
    activateComponents(mandatory, true);
    emit step(OsmeroGlobalNS::RemoteProjectLoaded);
    emit componentsChanged(project->components());

    const QUrl rootUrl = remote->rootUrl();
    if (project->setting(QStringLiteral("uc_url")).toUrl() != rootUrl) {
        BV_LOG(3, QStringLiteral("Repo url changed, forcing update"));
        project->setSetting(QStringLiteral("uc_url"), rootUrl.toString());
        project->setState(Project::NeedUpdate, true);
    }

    bool need = remote->hasUpdate() || project->state().testFlag(Project::NeedUpdate)
                || m_env.isTrue(QStringLiteral("FORCE_UPDATE"))
                || QFileInfo::exists(ProjectDirectory::updateInProgressFilePath(*project));
    m_previousVersion = need ? bvo::VersionNumber() : project->version();

    if (!need || checkOnly) {
        BV_LOG(3, QStringLiteral("Running check script"));
        const bool ran = runCheckScript(need);
        if (endIfStopAsked())
            return;
        if (!ran) {
            BV_LOG(5, QStringLiteral("Can't run check script, forcing update"));
            need = true;
        }
        if (need)
            project->setState(Project::NeedUpdate, true);
    }

    if (!need) {
        BV_LOG(3, QStringLiteral("Up to date :") + project->version().toString());
        onUpdateFinished();
        return;
    }
    if (checkOnly) {
        BV_LOG(0, QStringLiteral("check only => will not proceed update"));
        emit finished(buildResult(lastError(), true));
        return;
    }
    if (!checkWriteAccess()) {
        failure();
        return;
    }
    if (!remote->loadUpdates()) {
        // A list that arrived but does not decode is only logged where it
        // is read: the run still says what failed.
        if (!hasError())
            setError(OsmeroError::GenericFailure,
                     QStringLiteral("Can not read the update list of %1: it is not snappy-compressed data")
                         .arg(NetworkAccessManager::loggableUrl(remote->rootUrl())));
        failure();
        return;
    }
    // The only flag, AutoLoadRepositories, is always set.
    if (m_updateCenter)
        m_repositories << m_updateCenter->defaultRepositories();
    const RemoteProject::Update next = remote->nextUpdate();
    if (next.tree.isNull()) {
        setError(OsmeroError::GenericFailure,
                 QStringLiteral("Null update: the update center offers no update from version %1")
                     .arg(project->version().toString()));
        failure();
        return;
    }
    if (next.patches.isEmpty())
        BV_LOG(5, QStringLiteral("Null update"));
    startUpdateProcess(next);
}

bool Osmero::checkWriteAccess()
{
    const QString directory = m_project->projectDirectory().absolutePath();
    QString reason;
    if (WriteAccess::check(directory, &reason))
        return true;
    // osmero-service writes where this process may not; the system
    // directory it makes here is the first thing an update writes.
    ElevatedOperationsManager* manager = elevatedOperations();
    if (manager->mkpath(m_project->systemDirectory().absolutePath()))
        return true;
    const QString refusal = manager->lastRefusal();
    if (!refusal.isEmpty())
        reason += QStringLiteral("; osmero-service refused: ") + refusal;
    setError(OsmeroError::WriteError, QStringLiteral("Can't write %1 to disk").arg(directory),
             {{OsmeroError::CauseValue, reason}});
    return false;
}

bool Osmero::loadRemoteProject()
{
    BV_LOG(0, QStringLiteral("Loading remote project"));
    if (!m_updateCenter) {
        BV_LOG(0, QStringLiteral("null uc"));
        setError(OsmeroError::GenericFailure, QStringLiteral("No update center is set"));
        return false;
    }
    RemoteProject* remote = m_updateCenter->project(m_project);
    m_remoteProject.reset(remote);
    m_remoteStateLoaded = remote && remote->loadState();
    return m_remoteStateLoaded;
}

// The project's check script, cached by the last update, may ask for an
// update that nothing else sees; it runs here, on the root's thread. It can
// only add a need, never take one away. False when it is there but can not
// be read or run: the caller then updates to be safe.
bool Osmero::runCheckScript(bool& forceUpdate)
{
    const QString path = m_project->systemDirectory().absoluteFilePath(QStringLiteral("script/check"));
    if (!QFileInfo::exists(path))
        return true;
    QByteArray script;
    if (!bvo::Filesystem::readContent(path, script))
        return false;

    OsmeroApi handle = api();
    ScriptEngine engine(&handle);
    engine.setProperty(QStringLiteral("PROJECT"), m_project->name());
    // A stop ends the script: the root's thread then serves its events
    // while the script runs. Those are guarded: update() and checkUpdate()
    // wait for this run to unwind, stop() only aborts the script.
    engine.setAbortable();
    if (m_stopAsked)
        engine.abort();
    m_checkScript = &engine;
    const bool ran = engine.execute(script);
    m_checkScript = nullptr;
    if (!ran)
        return false;
    if (engine.forceUpdate())
        forceUpdate = true;
    return true;
}

void Osmero::startUpdateProcess(const RemoteProject::Update& update)
{
    if (endIfStopAsked())
        return;
    // What the update may add, change or remove beside the project: the
    // service, where it acts, is told those entries and no more.
    setEntriesBesideProject(
        ModificationPlan::besideEntries(m_project->tree(), update.tree, quint16(m_project->installedOs())));
    const QSharedPointer<UpdateGroupManager> groups = resetUpdateGroups();
    m_process = new UpdateProcess(api(), m_project, this);
    m_process->setUpdateDirectives(update);
    emit step(OsmeroGlobalNS::Updating);
    UpdateProcess* process = m_process;
    connect(process, &UpdateProcess::finished, this, [this, process] { onUpdateFinished(process); });
    connect(m_process, &UpdateProcess::progress, this, &Osmero::progress);
    connect(this, &Osmero::componentsChanged, m_process, &UpdateProcess::requestTaskComputation);
    connect(groups.data(), &UpdateGroupManager::groupsChanged, m_process, &UpdateProcess::requestTaskComputation);
    emit startingUpdate(m_process);
    m_process->execute();
}

void Osmero::failure()
{
    // What failed was stopped: the run was interrupted.
    if (endIfStopAsked())
        return;
    if (!hasError())
        m_lastError->set(OsmeroError::GenericFailure, QString(), {});
    emit finished(buildResult(lastError(), false));
}

void Osmero::onUpdateFinished(UpdateProcess* process)
{
    // The run owns its process and lets it go at its end: no later run may
    // report its changes. One that stop() let go is on its way out already.
    const bool current = process && process == m_process;
    if (current)
        m_process.clear();
    // Another run changed the project while this one waited for the lock:
    // this run loads what that one left and plans again from there.
    if (current && process->planOutdated()) {
        process->deleteLater();
        if (!m_project->reload(api())) {
            BV_LOG(5, QStringLiteral("Can not load the project again"));
            failure();
            return;
        }
        doUpdate(false);
        return;
    }
    if (m_env.get(QStringLiteral("UNINSTALL")).toBool() && !hasError())
        removeProjectDirectory();
    BV_LOG(3, QStringLiteral("Update finished in %1 seconds")
                  .arg((QDateTime::currentMSecsSinceEpoch() - m_runStart) / 1000));
    emit finished(buildResult(lastError(), false, process));
    // The run has ended: nothing is interrupted, the process goes once the
    // last of its operations has returned.
    if (current)
        process->interruptAndDeleteLater();
}

void Osmero::removeProjectDirectory()
{
    BV_LOG(3, QStringLiteral("Uninstallation complete - removing project directory"));
    const QSharedPointer<Project> project = m_project;
    // Only a directory that is a loaded project goes, whole: never the file
    // system root, never a directory without the project's system directory.
    const QString given = project ? project->projectDirectory().absolutePath() : QString();
    const QString path = ProjectDirectory::removableProjectDirectory(given);
    bool removed = false;
    if (path.isEmpty())
        BV_LOG(5, QStringLiteral("Not a project directory: \"%1\"").arg(given));
    else
        removed = FileActions::forInstallation(project->installedAsRoot(), [this] { return elevatedOperations(); })
                      ->remove(path, true);
    if (!removed)
        BV_LOG(5, QStringLiteral("Can't remove project directory"));
}

UpdateResultPtr Osmero::buildResult(const OsmeroError& error, bool needUpdate, const UpdateProcess* process) const
{
    UpdateResultPtr result(new UpdateResult);
    result->error = error;
    result->needUpdate = needUpdate;
    result->needRestart = m_env.get(QStringLiteral("RESTART_AFTER_UPDATE")).toBool();
    result->previousVersion = m_previousVersion;
    if (process)
        result->modifications = process->modifications();
    if (m_project) {
        result->projectName = m_project->name();
        result->newVersion = m_project->version();
    }
    for (const NetworkRequestsMonitoring::DownloadInfo& info : m_monitor->downloads()) {
        DownloadResult d;
        d.url = info.url;
        d.status = info.httpStatus;
        d.size = quint32(info.received);
        d.elapsed = info.timer.isValid() ? info.timer.elapsed() : 0;
        result->downloads << d;
    }
    return result;
}

} // namespace osmero
} // namespace bvo
