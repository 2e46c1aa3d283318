#include "update/UpdateProcess.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>

#include "local/ProjectDirectory.h"
#include "update/AddFileOperation.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateGroupNumber.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateRunClaim.h"
#include "update/UpdateScriptPhases.h"
#include "update/UpdateStatistics.h"
#include "update/operations/ExecuteScriptOperation.h"
#include "utils/OwnerThread.h"

#include <vornik/Logger.h>
#include <vornik/MetaTypes.h>

#include <QMetaObject>
#include <QThread>

namespace bvo {
namespace osmero {

namespace {

constexpr int MAX_DOWNLOAD_TASKS_COUNT = 3;

// A report of `done` out of `total` at `step`.
Progress stepProgress(int done, int total, OsmeroGlobalNS::Step step)
{
    Progress report(double(done) / (total != 0 ? double(total) : 1.0));
    report.setStep(step);
    return report;
}

} // namespace

UpdateProcess::UpdateProcess(const OsmeroApi& api, QSharedPointer<Project> project, QObject* parent)
    : QObject(parent), m_project(project), m_recorder(std::move(project)), m_scheduler(this)
{
    m_uninstall = api.env()->isTrue(QStringLiteral("UNINSTALL"));

    bvo::bv_register_meta_type<UpdateOperation*>("bvo::osmero::UpdateOperation*");
    bvo::bv_register_meta_type<UpdateOperationGenerator*>("bvo::osmero::UpdateOperationGenerator*");
    bvo::bv_register_meta_type<ProjectNodeInfo>("bvo::osmero::ProjectNodeInfo");
    bvo::bv_register_meta_type<ModifiedFiles>("bvo::osmero::ModifiedFiles");
    bvo::bv_register_meta_type<Progress>("bvo::osmero::Progress");

    m_resources.reset(new RessourcesManager(ProjectDirectory::projectCacheDirectory(*m_project)));
    m_api.reset(new InternalUpdateApi(api, this, m_resources));
    m_recorder.setFiles(&m_api->files());
    m_claim.reset(new UpdateRunClaim(*m_api, *m_project));
    m_queue.reset(new UpdateOperationQueue(m_api.get()));
    // On the thread that changed the cache, after the queue noted the file:
    // the scheduler's wake is safe from any thread and posts at most once a
    // tick, where a post back to this thread would cost one a file.
    connect(m_resources.data(), qOverload<const FileSignature&>(&RessourcesManager::modified), &m_scheduler,
            &UpdateScheduler::wake, Qt::DirectConnection);
    connect(m_queue.data(), &UpdateOperationQueue::progress, this, &UpdateProcess::onQueueUpdateProgress);
    connect(m_queue.data(), &UpdateOperationQueue::groupCompleted, this, &UpdateProcess::onQueueGroupCompleted);
    connect(m_queue.data(), &UpdateOperationQueue::updated, this, &UpdateProcess::onQueueUpdated,
            Qt::DirectConnection);
    connect(m_queue.data(), &UpdateOperationQueue::made, this, &UpdateProcess::onOperationsMade,
            Qt::DirectConnection);

    connect(&m_scheduler, &UpdateScheduler::operationStarted, this, &UpdateProcess::operationStarted);
    connect(&m_scheduler, &UpdateScheduler::operationProgressed, this, &UpdateProcess::onOperationProgress);
    connect(&m_progression, &UpdateProcessProgression::estimated, this, [this] {
        if (m_scheduler.isRunning())
            sendProgression();
    });
    connect(&m_scheduler, &UpdateScheduler::operationFinished, this, &UpdateProcess::operationFinished);
    connect(&m_scheduler, &UpdateScheduler::cacheCleaningDue, this, &UpdateProcess::cleanCache);
    connect(&m_scheduler, &UpdateScheduler::finished, this, &UpdateProcess::finished);

    adaptSystemResourcesUsage();
}

UpdateProcess::~UpdateProcess()
{
    stop();
    // The lock goes with its object, once nothing may write any more.
    m_scheduler.waitForOperations();
}

void UpdateProcess::interruptAndDeleteLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            stop();
            // Operations that ignored the interruption still use this
            // process: the last one to end deletes it.
            m_scheduler.whenIdle([this] { deleteLater(); });
        },
        Qt::QueuedConnection);
}

bool UpdateProcess::setUpdateDirectives(const RemoteProject::Update& update)
{
    m_update = update;
    return true;
}

ModifiedFiles UpdateProcess::modifications() const
{
    return m_recorder.modifications();
}

void UpdateProcess::queueOperation(UpdateOperation* operation, int group)
{
    if (!OwnerThread::isCurrent(this))
        operation->moveToThread(thread());
    OwnerThread::run(this, OwnerThread::DontWait, [this, operation, group] {
        queueOperation(QSharedPointer<UpdateOperation>(operation, &QObject::deleteLater), group);
    });
}

void UpdateProcess::queueOperation(QSharedPointer<UpdateOperation> operation, int group)
{
    if (group == -1)
        group = groupFor(operation->type());
    m_queue->addOperation(operation, group);
    m_scheduler.countQueued(operation->type());
    m_scheduler.markDirty();
}

void UpdateProcess::queueOperationGenerator(UpdateOperationGenerator* generator)
{
    if (!OwnerThread::isCurrent(this))
        generator->moveToThread(thread());
    OwnerThread::run(this, OwnerThread::DontWait, [this, generator] {
        queueOperationGenerator(QSharedPointer<UpdateOperationGenerator>(generator, &QObject::deleteLater));
    });
}

void UpdateProcess::queueOperationGenerator(QSharedPointer<UpdateOperationGenerator> generator)
{
    m_queue->addOperationGenerator(generator);
    m_scheduler.wake();
}

int UpdateProcess::groupFor(UpdateOperation::Type type) const
{
    return m_groups.value(type, 0);
}

void UpdateProcess::updateNode(ProjectNodeInfo info)
{
    if (OwnerThread::isCurrent(this))
        m_recorder.updateNode(info);
    else
        m_recorder.noteUpdate(info);
}

void UpdateProcess::removeNode(QString path)
{
    if (OwnerThread::isCurrent(this))
        m_recorder.removeNode(path);
    else
        m_recorder.noteRemoval(path);
}

void UpdateProcess::adaptSystemResourcesUsage()
{
    const int ideal = QThread::idealThreadCount() - 1;
    const uint byDefault = uint(qBound(0, ideal, MAX_DOWNLOAD_TASKS_COUNT));
    bool ok = false;
    uint threads = m_api->env()->get(QStringLiteral("DOWNLOAD_THREADS"), byDefault).toUInt(&ok);
    if (!ok)
        threads = byDefault;
    BV_LOG(2, QStringLiteral("Using %1 download threads").arg(threads));
    m_scheduler.setDownloadThreads(int(threads));
}

void UpdateProcess::requestTaskComputation()
{
    m_computationPending = true;
    m_fallbackTried = false;
}

void UpdateProcess::stop()
{
    // execute() is waiting for the lock further up the stack: it ends the
    // run itself.
    if (m_claim->isWaiting()) {
        cancelLockWait();
        return;
    }
    if (!m_scheduler.isRunning())
        return;
    BV_LOG(4, QStringLiteral("Interupting ongoing update"));
    m_scheduler.endRun(UpdateScheduler::Outcome::Stopped);
}

void UpdateProcess::execute()
{
    if (m_scheduler.isRunning() || !m_scheduler.isIdle()) {
        BV_LOG(4, QStringLiteral("execute() while an update runs: ignored"));
        return;
    }
    m_scheduler.beginRun();
    if (!startUpdate()) {
        m_scheduler.endRun(UpdateScheduler::Outcome::Failed);
        return;
    }
    m_groups = UpdateGroupNumber::ofTypes(m_api->env()->isTrue(QStringLiteral("RETRIEVE_FIRST")));
    const ProjectTree disk = treeOnDisk();
    ModificationPass(m_api.get(), m_update).createLazyCaches(*m_project, disk);
    // The claim holds the user's lock now: what runs cut short left in the
    // caches goes before anything is fetched.
    m_resources->loadPersistentCaches();

    m_computationPending = true;
    if (!compute_modifications(disk)) {
        m_scheduler.endRun(UpdateScheduler::Outcome::Failed);
        return;
    }
    m_claim->keepMarker();
    saveProject();
    m_scheduler.startTicks();
}

bool UpdateProcess::startUpdate()
{
    m_stage = UpdateStage::Started;
    m_fallbackTried = false;
    m_operationFailed = false;
    m_versionBefore = m_project->version();
    BV_LOG(3, QStringLiteral("Starting update process"));
    if (!setUpdateInProgress(true, false))
        return false;
    // The plan was made from the project as it was loaded; another run that
    // held the lock since may have moved it on, and the engine then plans
    // again from what that run left.
    if (m_project->changedOnDisk()) {
        BV_LOG(3, QStringLiteral("Another run changed the project while this one waited for it: planning again"));
        m_planOutdated = true;
        return false;
    }
    // Until the run completes, the marker in the game tells whoever runs it
    // next what it was bringing; a first pass that fails leaves the marker
    // as it found it.
    return m_claim->writeMarker(m_versionBefore, m_update.version);
}

ProjectTree UpdateProcess::treeOnDisk() const
{
    return ModificationPass::treeOnDisk(*m_project);
}

bool UpdateProcess::compute_modifications(ProjectTree disk)
{
    if (!m_computationPending)
        return true;
    if (disk.isNull())
        disk = treeOnDisk();
    m_queue->reset();
    m_api->pathTexts().clear();
    const ModificationPass::Result pass = ModificationPass(m_api.get(), m_update, m_besideNamedByCenter).run(disk, m_stage, m_uninstall);
    queue(pass);
    if (!pass.ok)
        return false;

    if (const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups()) {
        for (const UpdateGroupPtr& group : groups->groups())
            m_queue->addGroupId(group->id());
    }
    QMetaObject::invokeMethod(&m_progression, "start", Qt::QueuedConnection);
    m_computationPending = false;
    return true;
}

quint64 UpdateProcess::compute_modifications(const ProjectTree& installed, const ProjectTree& disk,
                                             const NextVersionTree& target, const bvo::VersionNumber& version,
                                             const FileUpdatePolicy& policy)
{
    const ModificationPass::Result comparison =
        ModificationPass(m_api.get(), m_update, m_besideNamedByCenter).compare(installed, disk, target, version, policy);
    queue(comparison);
    return comparison.neededSize;
}

void UpdateProcess::queue(const ModificationPass::Result& pass)
{
    for (const ModificationPass::Queued& queued : pass.operations) {
        if (queued.operation) {
            queueOperation(queued.operation, queued.group);
            continue;
        }
        const int group = queued.group == -1 ? groupFor(UpdateOperation::AddFile) : queued.group;
        m_api->pathTexts().add(queued.laterInput.path());
        m_queue->addOperationLater(queued.laterInput, queued.makeLater, group);
        m_scheduler.countQueued(UpdateOperation::AddFile);
    }
    for (const auto& input : pass.inputGroups)
        m_queue->setGroupForInput(input.first, input.second);
}

bool UpdateProcess::setUpdateInProgress(bool inProgress, bool allDone)
{
    if (inProgress) {
        if (!m_claim->take([this](const QString& lock) { emit waitingForAnotherRun(lock); }))
            return false;
        m_project->setState(Project::NeedUpdate, true);
        return true;
    }
    // What the next run finds is what this one left.
    m_project->rememberDiskState();
    const bool released = m_claim->release(allDone);
    if (released && allDone)
        m_project->setState(Project::NeedUpdate, false);
    return released;
}

void UpdateProcess::cancelLockWait()
{
    m_claim->cancelWait();
}

QObjectList UpdateProcess::answeringObjects() const
{
    return m_api->answeringObjects();
}

ElevatedOperationsManager* UpdateProcess::elevatedOperations() const
{
    return m_api->madeElevatedOperations();
}

bool UpdateProcess::prepareTick()
{
    // What is fetched once the disk refused a file could not be placed
    // either: the run ends now, and the next one resumes.
    if (m_api->diskRefused())
        return false;
    // A game file that may not be read for what stands there (a FIFO, a
    // link that leads out) ends the run, named.
    if (m_api->cacheRefused())
        return false;
    return compute_modifications(ProjectTree());
}

QList<UpdateOperationPtr> UpdateProcess::takeRunnable(bool nothingRunning)
{
    return m_queue->findRunnableOperations(m_api.get(), nothingRunning);
}

void UpdateProcess::operationEnded(UpdateOperation* operation)
{
    // What its worker noted of the tree counts before its end does.
    m_recorder.applyNoted();
    // Its last counters: a file placed reports its work only as it ends.
    m_progression.ended(operation);
    m_queue->ended(*operation);
    switch (operation->type()) {
    case UpdateOperation::Backup:
        m_stage = UpdateStage::BackedUp;
        break;
    case UpdateOperation::PatchResources: {
        const UpdateScheduler::Stats patches = m_scheduler.stats(UpdateOperation::PatchResources);
        emit progress(stepProgress(patches.finished, patches.queued, OsmeroGlobalNS::DownloadingResourcesList));
        break;
    }
    case UpdateOperation::Script:
        if (const auto* script = qobject_cast<ExecuteScriptOperation*>(operation)) {
            if (script->success())
                advanceScriptStage(script->scriptName());
        }
        break;
    default:
        break;
    }
    if (!operation->success())
        m_operationFailed = true;
    if (!operation->success() && !m_api->hasError())
        m_api->setError(OsmeroError::GenericFailure, QStringLiteral("Operation Failed :") + operation->toString(),
                        {{OsmeroError::CauseValue, operation->errorString()}});
}

void UpdateProcess::advanceScriptStage(const QString& name)
{
    const UpdateScriptPhases::Phase* phase = UpdateScriptPhases::phase(name);
    if (!phase)
        return;
    m_stage = phase->reached;
    if (m_stage == UpdateStage::Installed) {
        m_project->setState(Project::Installed, true);
        saveProject();
    }
}

bool UpdateProcess::concludeRun(UpdateScheduler::Outcome outcome)
{
    switch (outcome) {
    case UpdateScheduler::Outcome::Stopped:
        m_api->setError(OsmeroError::UpdateInterrupted, QStringLiteral("Update Interuped"));
        releaseWhenIdle(false);
        return true;
    case UpdateScheduler::Outcome::Failed:
        releaseWhenIdle(false);
        return true;
    case UpdateScheduler::Outcome::Completed:
        break;
    }

    if (m_api->cacheRefused()) {
        releaseWhenIdle(false);
        return true;
    }
    // An operation that failed (a file not written on a full disk) leaves
    // the run incomplete however little is left to run: its error says why.
    bool allDone = !m_operationFailed && m_queue->leftToRun(-1) == 0;
    if (allDone)
        completeRun();
    else if (!m_operationFailed && fallBack())
        return false;
    // Saved before the lock goes: a run waiting for it reads what this one
    // left.
    QString reason;
    if (!saveProject(&reason)) {
        m_api->setError(OsmeroError::WriteError, QStringLiteral("Can not save the project: %1").arg(reason),
                        {{OsmeroError::CauseValue, reason}});
        // What the run placed is in its journal, not in the saved tree: the
        // run did not complete, and its marker tells the next one so.
        m_project->setState(Project::NeedUpdate, true);
        allDone = false;
    }
    releaseWhenIdle(allDone);

    UpdateStatistics::instance()->logTotals();
    return true;
}

bool UpdateProcess::fallBack()
{
    for (const UpdateOperationPtr& operation : m_queue->currentGroupOperations())
        bvLog(5) << operation->toString() << operation->updateGroup() << operation->executionNeeded();
    NetworkRequestsMonitoring* monitor = m_api->networkManager()->monitor();
    if (monitor && monitor->hasFailedRequests()) {
        m_api->setError(OsmeroError::DownloadError, QStringLiteral("Download error"));
        return false;
    }
    if (!m_fallbackTried && !m_uninstall) {
        m_fallbackTried = true;
        BV_LOG(4, QStringLiteral("Some resources can not be found - starting update with resources from version 0"));
        const QSharedPointer<RemoteProject> remote = m_api->remoteProject();
        const RemoteProject::Update fallback =
            remote ? remote->update(bvo::VersionNumber(0), m_update.version, false) : RemoteProject::Update();
        if (!fallback.tree.isNull()) {
            m_update.patches = fallback.patches;
            m_project->invalidateDiskCache();
            m_computationPending = true;
            return true;
        }
    }
    m_api->setError(OsmeroError::ResourcesNotFound, QStringLiteral("Some resources can not be found"));
    return false;
}

void UpdateProcess::completeRun()
{
    BV_LOG(3, QStringLiteral("All %1 tasks finished").arg(m_scheduler.finishedCount()));
    m_queue->reset();
    // Before the project is saved: the packs' entries are the largest thing
    // the run holds, and the save needs room of its own.
    m_queue->forgetGenerators();
    if (m_uninstall)
        m_project->setState(Project::Uninstalled, true);
    m_project->setState(Project::FirstUpdateCompleted, true);
    // Saved before the lock goes, with the rest of the run's end.
    m_project->setState(Project::NeedUpdate, false);
    // The version reached, known even when it carries no file.
    if (!m_update.preInstall && !m_uninstall && !m_project->tree().isNull())
        m_project->tree().root()->setVersion(m_update.version);
    m_project->updateComponentsState();
    if (m_update.preInstall)
        m_resources->clean(m_api->versionAfterUpdate(false));
    else
        m_resources->clean();
}

void UpdateProcess::releaseWhenIdle(bool allDone)
{
    if (m_scheduler.isIdle()) {
        setUpdateInProgress(false, allDone);
        return;
    }
    for (const UpdateOperationPtr& operation : m_scheduler.operations())
        bvLog(5) << "Still running after its abort:" << operation->toString();
    BV_LOG(5, QStringLiteral("The update lock is kept until %1 operations end").arg(m_scheduler.operations().size()));
    m_scheduler.whenIdle([this] {
        BV_LOG(3, QStringLiteral("The operations of the interrupted update have ended"));
        setUpdateInProgress(false, false);
    });
}

bool UpdateProcess::saveProject(QString* reason)
{
    return m_recorder.saveProject(m_api->elevatedOperations(), reason);
}

void UpdateProcess::onOperationProgress(UpdateOperation* operation)
{
    m_progression.update(operation);
    sendProgression();
}

void UpdateProcess::sendProgression()
{
    NetworkRequestsMonitoring* monitor = m_api->networkManager()->monitor();
    const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups();
    emit progress(m_progression.report(monitor ? monitor->currentSpeed() : m_progression.speed(),
                                       groups ? groups->groups() : QList<UpdateGroupPtr>()));
}

void UpdateProcess::onQueueUpdateProgress(const QString& file, int index, int total)
{
    Progress report = stepProgress(index, total, OsmeroGlobalNS::ComputingModifications);
    report.setFile(file);
    emit progress(report);
}

void UpdateProcess::onQueueGroupCompleted(int group, bool success)
{
    if (!success)
        return;
    // The pack lists are read, and their entries hold the texts now.
    if (group >= UpdateGroupNumber::PatchResources)
        m_api->pathTexts().clear();
    const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups();
    const UpdateGroupPtr found = groups ? groups->fromId(group) : UpdateGroupPtr();
    if (!found)
        return;
    found->setComplete(true);
    sendProgression();
}

void UpdateProcess::onQueueUpdated()
{
    m_progression.removeGeneratedOps();
    for (const UpdateOperationPtr& operation : m_queue->operations())
        m_progression.update(operation);
    for (int group : m_queue->groupsId())
        countLaterOperations(group);
}

void UpdateProcess::onOperationsMade(int group, const QList<UpdateOperationPtr>& operations)
{
    for (const UpdateOperationPtr& operation : operations)
        m_progression.update(operation);
    countLaterOperations(group);
}

void UpdateProcess::countLaterOperations(int group)
{
    // Only add-file operations are made later.
    m_progression.setLaterUnits(group, quint64(m_queue->countLater(group)) * AddFileOperation::Units);
}

void UpdateProcess::cleanCache()
{
    bvLog(0) << "cleaning cache";
    QSet<FileSignature> needed = m_queue->waitingInputs();
    for (const UpdateOperationPtr& operation : m_scheduler.operations())
        needed.unite(operation->inputs());

    const QMultiHash<FileSignature, unsigned short> cached = m_resources->persistentCachedFiles();
    for (auto it = cached.cbegin(); it != cached.cend(); ++it) {
        if (needed.contains(it.key()))
            continue;
        bvLog(0) << "Removing" << it.key().path() << it.key().md5().toHex() << "from cache";
        m_resources->remove(it.key().path(), it.value(), true);
    }
}

} // namespace osmero
} // namespace bvo
