#include "update/UpdateProcess.h"
#include "update/UpdateScriptPhases.h"
#include "update/operations/ExecuteScriptOperation.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>

#include "local/ProjectDirectory.h"
#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateGroupNumber.h"
#include "update/UpdateLock.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateStatistics.h"
#include "utils/OwnerThread.h"

#include <vornik/DataSize.h>
#include <vornik/Logger.h>
#include <vornik/MetaTypes.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

namespace bvo {
namespace osmero {

namespace {

constexpr int MAX_DOWNLOAD_TASKS_COUNT = 3;
constexpr int SchedulingIntervalMs = 500;
// The least time between a tick and the next one asked for early, so that a
// burst of finished operations costs a few passes over the queue, not one
// each.
constexpr int PromptTickGapMs = 20;
constexpr int CacheCleaningIntervalMs = 30000;
// What running operations get to end once an interruption asked them to
// abort: the run ends then, whatever they do.
constexpr int AbortWaitMs = 3000;

QString friendlySize(quint64 bytes)
{
    return bvo::DataSize::fromBytes(bytes).toUserFriendlyString(-1);
}

} // namespace

UpdateProcess::UpdateProcess(const OsmeroApi& api, QSharedPointer<Project> project, QObject* parent)
    : QObject(parent),
      m_project(project),
      m_recorder(std::move(project)),
      m_schedulingTimer(new QTimer(this)),
      m_promptTickTimer(new QTimer(this)),
      m_cacheTimer(new QTimer(this))
{
    m_uninstall = api.env()->isTrue(QStringLiteral("UNINSTALL"));

    bvo::bv_register_meta_type<UpdateOperation*>("bvo::osmero::UpdateOperation*");
    bvo::bv_register_meta_type<UpdateOperationGenerator*>("bvo::osmero::UpdateOperationGenerator*");
    bvo::bv_register_meta_type<ProjectNodeInfo>("bvo::osmero::ProjectNodeInfo");
    bvo::bv_register_meta_type<ModifiedFiles>("bvo::osmero::ModifiedFiles");
    bvo::bv_register_meta_type<Progress>("bvo::osmero::Progress");

    m_resources.reset(new RessourcesManager(ProjectDirectory::projectCacheDirectory(*m_project)));
    m_api.reset(new InternalUpdateApi(api, this, m_resources));
    connect(m_resources.data(), QOverload<>::of(&RessourcesManager::modified), this, &UpdateProcess::onCacheUpdated,
            Qt::DirectConnection);

    m_queue.reset(new UpdateOperationQueue(m_api.get()));
    connect(m_queue.data(), &UpdateOperationQueue::progress, this, &UpdateProcess::onQueueUpdateProgress);
    connect(m_queue.data(), &UpdateOperationQueue::groupCompleted, this, &UpdateProcess::onQueueGroupCompleted);
    connect(m_queue.data(), &UpdateOperationQueue::updated, this, &UpdateProcess::onQueueUpdated,
            Qt::DirectConnection);

    m_schedulingTimer->setInterval(SchedulingIntervalMs);
    m_cacheTimer->setInterval(CacheCleaningIntervalMs);
    connect(m_schedulingTimer, &QTimer::timeout, this, &UpdateProcess::startNextOperation);
    m_promptTickTimer->setSingleShot(true);
    connect(m_promptTickTimer, &QTimer::timeout, this, &UpdateProcess::startNextOperation);
    m_sinceTick.start();
    connect(m_cacheTimer, &QTimer::timeout, this, &UpdateProcess::cleanCache);

    adaptSystemResourcesUsage();
}

UpdateProcess::~UpdateProcess()
{
    stop();
    delete m_cacheTimer;
    delete m_schedulingTimer;
    m_downloadPool.waitForDone();
    m_workPool.waitForDone();
    // Nothing runs any more.
    if (m_releaseWhenIdle)
        setUpdateInProgress(false, false);
}

void UpdateProcess::interruptAndDeleteLater()
{
    m_deleteWhenIdle = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            stop();
            // Operations that ignored the interruption still use this
            // process: the last one to end deletes it.
            if (!m_releaseWhenIdle)
                deleteLater();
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
    if (m_queue)
        m_queue->addOperation(operation, group);
    ++m_tasks.stats[operation->type()].queued;
    m_dirty = true;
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
    if (m_queue)
        m_queue->addOperationGenerator(generator);
    m_dirty = true;
    tickSoon();
}

int UpdateProcess::groupFor(UpdateOperation::Type type) const
{
    return m_groups.value(type, 0);
}

void UpdateProcess::updateNode(ProjectNodeInfo info)
{
    OwnerThread::run(this, OwnerThread::DontWait, [this, info] { m_recorder.updateNode(info); });
}

void UpdateProcess::removeNode(QString path)
{
    OwnerThread::run(this, OwnerThread::DontWait, [this, path] { m_recorder.removeNode(path); });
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
    m_downloadPool.setMaxThreadCount(int(threads));
    m_workPool.setMaxThreadCount(1);
}

void UpdateProcess::requestTaskComputation()
{
    m_computationPending = true;
    m_fallbackTried = false;
}

void UpdateProcess::onCacheUpdated()
{
    m_dirty = true;
    tickSoon();
}

void UpdateProcess::tickSoon()
{
    if (m_tickAsked.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_finished || m_promptTickTimer->isActive())
                return;
            m_promptTickTimer->start(int(qMax<qint64>(0, PromptTickGapMs - m_sinceTick.elapsed())));
        },
        Qt::QueuedConnection);
}

void UpdateProcess::stop()
{
    if (m_finished)
        return;
    m_finished = true;
    BV_LOG(4, QStringLiteral("Interupting ongoing update"));
    m_schedulingTimer->stop();
    m_promptTickTimer->stop();
    m_cacheTimer->stop();
    m_queue.reset();
    abortOperations();
    m_api->setError(OsmeroError::UpdateInterrupted, QStringLiteral("Update Interuped"));
    releaseWhenIdle();
    emit finished();
}

void UpdateProcess::execute()
{
    if (!m_finished || m_releaseWhenIdle) {
        BV_LOG(4, QStringLiteral("execute() while an update runs: ignored"));
        return;
    }
    if (!startUpdate()) {
        m_finished = true;
        emit finished();
        return;
    }

    m_groups = UpdateGroupNumber::ofTypes(m_api->env()->isTrue(QStringLiteral("RETRIEVE_FIRST")));

    const ProjectTree disk = treeOnDisk();
    createLazyCaches(disk);
    m_resources->loadPersistentCaches();

    m_computationPending = true;
    if (!compute_modifications(disk)) {
        endFailedRun();
        return;
    }
    saveProject();
    m_schedulingTimer->start();
    m_cacheTimer->start();
    tickSoon();
}

bool UpdateProcess::startUpdate()
{
    m_stage = UpdateStage::Started;
    m_finished = false;
    m_fallbackTried = false;
    m_versionBefore = m_project->version();
    BV_LOG(3, QStringLiteral("Starting update process"));
    return setUpdateInProgress(true, false);
}

void UpdateProcess::createLazyCaches(const ProjectTree& disk)
{
    QSet<FileSignature> candidates;
    for (auto it = disk.begin(); it != disk.end(); ++it) {
        if (it->isFile())
            candidates.insert(FileSignature(it->path(), it->hash()));
    }

    const QString projectPath = m_project->projectDirectory().absolutePath();
    QStringList directories = m_api->env()->get(QStringLiteral("OZ_ADDITIONAL_CACHES")).toStringList();
    if (!m_api->env()->isTrue(QStringLiteral("OZ_NO_LOCAL_CACHE")))
        directories.append(projectPath);

    for (const QString& directory : directories) {
        const QHash<QString, ProjectNodeInfoLight> content =
            directory == projectPath ? m_project->diskContent()
                                     : update_utils::explore_project_directory(QDir(directory), QStringList());
        QSet<FileSignature> files = candidates;
        for (auto it = m_update.tree.begin(); it != m_update.tree.end(); ++it) {
            if (it->isFile() && content.contains(it->path()))
                files.insert(FileSignature(it->path(), it->hash()));
        }
        m_resources->createLazyCache(QDir(directory), files);
    }
}

ProjectTree UpdateProcess::treeOnDisk() const
{
    const QHash<QString, ProjectNodeInfoLight>& disk = m_project->diskContent();
    QStringList mismatches;
    for (auto it = m_project->tree().begin(); it != m_project->tree().end(); ++it) {
        if (!it->isFile())
            continue;
        const QString path = it->path();
        // Looked up where the file lies: a node's path on disk may differ
        // from its tree path.
        const auto found = disk.constFind(it->pathOnDisk());
        if (found == disk.cend()) {
            BV_LOG(4, QStringLiteral("%1 : File missing").arg(path));
            mismatches.append(path);
        } else if (found->size != it->size()) {
            BV_LOG(4, QStringLiteral("%1 : size mismatch (disk: %2 - tree : %3)")
                          .arg(path)
                          .arg(found->size)
                          .arg(it->size()));
            mismatches.append(path);
        } else if (!update_utils::date_approximately_equals(found->modificationDate, it->modificationDate())) {
            BV_LOG(4, QStringLiteral("%1 : modificationDate mismatch").arg(path));
            mismatches.append(path);
        }
    }
    return update_utils::copy_tree(m_project->tree(), mismatches);
}

bool UpdateProcess::compute_modifications(ProjectTree disk)
{
    if (!m_computationPending)
        return true;
    if (disk.isNull())
        disk = treeOnDisk();
    if (m_queue)
        m_queue->reset();
    const ModificationPass::Result pass = ModificationPass(m_api.get(), m_update).run(disk, m_stage, m_uninstall);
    queue(pass);
    if (!pass.ok)
        return false;

    const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups();
    if (groups && m_queue) {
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
        ModificationPass(m_api.get(), m_update).compare(installed, disk, target, version, policy);
    queue(comparison);
    return comparison.neededSize;
}

void UpdateProcess::queue(const ModificationPass::Result& pass)
{
    for (const ModificationPass::Queued& queued : pass.operations)
        queueOperation(queued.operation, queued.group);
    if (!m_queue)
        return;
    for (const auto& input : pass.inputGroups)
        m_queue->setGroupForInput(input.first, input.second);
}

bool UpdateProcess::setUpdateInProgress(bool inProgress, bool allDone)
{
    if (inProgress) {
        m_lock.reset(new UpdateLock(ProjectDirectory::updateInProgressFilePath(*m_project)));
        switch (m_lock->take(m_versionBefore.toString().toLocal8Bit())) {
        case UpdateLock::Taken:
            m_project->setState(Project::NeedUpdate, true);
            return true;
        case UpdateLock::NoLockFile:
            m_api->setError(OsmeroError::LockError, QStringLiteral("Can't lock update directory"));
            break;
        case UpdateLock::LockFailed:
            m_api->setError(OsmeroError::AnotherInstanceRunning, QStringLiteral("Another instance is already running"));
            break;
        }
        m_lock.reset();
        return false;
    }
    const bool released = !m_lock || m_lock->release();
    m_lock.reset();
    if (released && allDone)
        m_project->setState(Project::NeedUpdate, false);
    return released;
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

void UpdateProcess::startNextOperation()
{
    m_tickAsked = false;
    m_sinceTick.restart();
    if (m_finished)
        return;
    if (!m_dirty && !m_tasks.running.isEmpty())
        return;
    m_dirty = false;

    if (!compute_modifications(ProjectTree())) {
        endFailedRun();
        return;
    }
    if (doStartNextOperations())
        m_dirty = true;
    else if (m_tasks.running.isEmpty())
        onAllTasksFinished();
}

bool UpdateProcess::doStartNextOperations()
{
    if (!m_queue)
        return false;
    const QList<UpdateOperationPtr> runnable =
        m_queue->findRunnableOperations(m_api.get(), m_tasks.running.isEmpty());
    if (runnable.isEmpty())
        return false;
    for (const UpdateOperationPtr& operation : runnable) {
        onOperationProgress(operation.data());
        connect(operation.data(), &UpdateOperation::finished, this, &UpdateProcess::onOperationFinished,
                Qt::QueuedConnection);
        connect(operation.data(), &UpdateOperation::progressed, this, &UpdateProcess::onOperationProgress,
                Qt::QueuedConnection);
        m_tasks.running.append(operation);
        ++m_tasks.stats[operation->type()].running;
        // Stamped here: the worker writes the operation's own begin date.
        const QDateTime begin = QDateTime::currentDateTime();
        (operation->isDownloadType() ? m_downloadPool : m_workPool).start(operation.data());
        emit operationStarted(operation->id(), begin);
    }
    return true;
}

void UpdateProcess::onOperationFinished(UpdateOperation* operation)
{
    Tasks::Stats& stats = m_tasks.stats[operation->type()];
    ++stats.finished;
    --stats.running;
    ++m_tasks.finishedCount;

    int index = -1;
    for (int i = 0; i < m_tasks.running.size(); ++i) {
        if (m_tasks.running.at(i).data() == operation) {
            index = i;
            break;
        }
    }
    disconnect(operation, nullptr, this, nullptr);
    emit operationFinished(operation->id(), operation->timeFrame().end());
    m_dirty = true;
    tickSoon();

    switch (operation->type()) {
    case UpdateOperation::Backup:
        m_stage = UpdateStage::BackedUp;
        break;
    case UpdateOperation::PatchResources: {
        const Tasks::Stats& patches = m_tasks.stats[UpdateOperation::PatchResources];
        Progress report(double(patches.finished) / (patches.queued > 0 ? double(patches.queued) : 1.0));
        report.setStep(OsmeroGlobalNS::DownloadingResourcesList);
        emit progress(report);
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

    if (!operation->success() && !m_api->hasError())
        m_api->setError(OsmeroError::GenericFailure, QStringLiteral("Operation Failed :") + operation->toString());
    if (index >= 0)
        m_tasks.running.removeAt(index);

    if (m_releaseWhenIdle && m_tasks.running.isEmpty()) {
        BV_LOG(3, QStringLiteral("The operations of the interrupted update have ended"));
        m_releaseWhenIdle = false;
        setUpdateInProgress(false, false);
        if (m_deleteWhenIdle)
            deleteLater();
    }
}

void UpdateProcess::onOperationProgress(UpdateOperation* operation)
{
    m_progression.update(operation);
    sendProgression();
}

void UpdateProcess::sendProgression()
{
    NetworkRequestsMonitoring* monitor = m_api->networkManager()->monitor();
    const double speed = monitor ? monitor->currentSpeed() : m_progression.speed();
    Progress report;
    report.setSmoothProgress(m_progression.progressSmooth(-1));
    report.setUnits(m_progression.totalUnits(-1), m_progression.currentUnits(-1));
    report.setEta(m_progression.eta(-1));
    report.setSpeed(speed);
    report.setCurrentSize(m_progression.currentSize(-1));
    report.setTotalSize(m_progression.totalSize(-1));
    report.setStep(OsmeroGlobalNS::Updating);
    const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups();
    if (groups) {
        for (const UpdateGroupPtr& group : groups->groups()) {
            const int id = group->id();
            if (id < 0)
                continue;
            report.setGroupProgress(id, m_progression.progressSmooth(id), m_progression.eta(id),
                                    m_progression.totalUnits(id), m_progression.currentUnits(id),
                                    m_progression.totalSize(id), m_progression.currentSize(id));
            report.setGroupLabel(id, group->label());
            if (group->isComplete())
                report.setGroupCompleted(id, true);
        }
    }
    emit progress(report);
}

void UpdateProcess::onQueueUpdateProgress(const QString& file, int index, int total)
{
    Progress report(double(index) / (total != 0 ? double(total) : 1.0));
    report.setStep(OsmeroGlobalNS::ComputingModifications);
    report.setFile(file);
    emit progress(report);
}

void UpdateProcess::onQueueGroupCompleted(int group, bool success)
{
    if (!success)
        return;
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
    if (!m_queue)
        return;
    for (const UpdateOperationPtr& operation : m_queue->operations())
        m_progression.update(operation);
}

void UpdateProcess::cleanCache()
{
    bvLog(0) << "cleaning cache";
    QSet<FileSignature> needed;
    if (m_queue) {
        for (const UpdateOperationPtr& operation : m_queue->operations())
            needed.unite(operation->inputs());
    }
    for (const UpdateOperationPtr& operation : m_tasks.running)
        needed.unite(operation->inputs());

    const QMultiHash<FileSignature, unsigned short> cached = m_resources->persistentCachedFiles();
    for (auto it = cached.cbegin(); it != cached.cend(); ++it) {
        if (needed.contains(it.key()))
            continue;
        bvLog(0)
            << "Removing" << it.key().path() << it.key().md5().toHex() << "from cache";
        m_resources->remove(it.key().path(), it.value(), true);
    }
}

void UpdateProcess::abortOperations()
{
    // What a pool has not begun never runs, nor ends.
    for (int i = m_tasks.running.size() - 1; i >= 0; --i) {
        UpdateOperation* operation = m_tasks.running.at(i).data();
        if ((operation->isDownloadType() ? m_downloadPool : m_workPool).tryTake(operation)) {
            disconnect(operation, nullptr, this, nullptr);
            --m_tasks.stats[operation->type()].running;
            m_tasks.running.removeAt(i);
        }
    }
    m_downloadPool.clear();
    m_workPool.clear();
    // A copy: operations that end while the pools are waited for leave the
    // list.
    const QList<UpdateOperationPtr> running = m_tasks.running;
    for (const UpdateOperationPtr& operation : running)
        QMetaObject::invokeMethod(operation.data(), "abort", Qt::AutoConnection);
    const QDeadlineTimer deadline(AbortWaitMs);
    m_downloadPool.waitForDone(int(deadline.remainingTime()));
    m_workPool.waitForDone(int(deadline.remainingTime()));
    // The ends of the operations that did end were posted before their
    // workers went idle.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void UpdateProcess::releaseWhenIdle()
{
    // No operation may write once the lock is released.
    if (m_tasks.running.isEmpty()) {
        setUpdateInProgress(false, false);
        return;
    }
    m_releaseWhenIdle = true;
    for (const UpdateOperationPtr& operation : qAsConst(m_tasks.running))
        bvLog(5) << "Still running after its abort:" << operation->toString();
    BV_LOG(5, QStringLiteral("The update lock is kept until %1 operations end").arg(m_tasks.running.size()));
}

void UpdateProcess::endFailedRun()
{
    m_schedulingTimer->stop();
    m_promptTickTimer->stop();
    m_cacheTimer->stop();
    m_finished = true;
    abortOperations();
    releaseWhenIdle();
    emit finished();
}

void UpdateProcess::onAllTasksFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    m_schedulingTimer->stop();
    m_promptTickTimer->stop();
    m_cacheTimer->stop();
    m_downloadPool.waitForDone();
    m_workPool.waitForDone();

    const int left = m_queue ? m_queue->leftToRun(-1) : 0;
    if (left > 0) {
        for (const UpdateOperationPtr& operation : m_queue->currentGroupOperations())
            bvLog(5)
                << operation->toString() << operation->updateGroup() << operation->executionNeeded();
        NetworkRequestsMonitoring* monitor = m_api->networkManager()->monitor();
        if (monitor && monitor->hasFailedRequests()) {
            m_api->setError(OsmeroError::DownloadError, QStringLiteral("Download error"));
        } else if (m_fallbackTried || m_uninstall) {
            m_api->setError(OsmeroError::ResourcesNotFound, QStringLiteral("Some resources can not be found"));
        } else {
            m_fallbackTried = true;
            BV_LOG(4, QStringLiteral("Some resources can not be found - starting update with resources from version 0"));
            const QSharedPointer<RemoteProject> remote = m_api->remoteProject();
            const RemoteProject::Update fallback =
                remote ? remote->update(bvo::VersionNumber(0), m_update.version, false) : RemoteProject::Update();
            if (!fallback.tree.isNull()) {
                m_update.patches = fallback.patches;
                m_project->invalidateDiskCache();
                m_computationPending = true;
                m_schedulingTimer->start();
                m_cacheTimer->start();
                m_finished = false;
                tickSoon();
                return;
            }
            m_api->setError(OsmeroError::ResourcesNotFound, QStringLiteral("Some resources can not be found"));
        }
    } else {
        BV_LOG(3, QStringLiteral("All %1 tasks finished").arg(m_tasks.finishedCount));
        if (m_queue)
            m_queue->reset();
        if (m_uninstall)
            m_project->setState(Project::Uninstalled, true);
        m_project->setState(Project::FirstUpdateCompleted, true);
        m_project->updateComponentsState();
        if (m_update.preInstall)
            m_resources->clean(m_api->versionAfterUpdate(false));
        else
            m_resources->clean();
    }

    setUpdateInProgress(false, left == 0);
    if (!saveProject())
        m_api->setError(OsmeroError::WriteError, QStringLiteral("Can not save the project"));

    UpdateStatistics* statistics = UpdateStatistics::instance();
    bvLog(3)
        << "Diffs" << QString::number(statistics->diffs.loadRelaxed()) << "\n"
        << "Downloaded" << friendlySize(statistics->downloaded.loadRelaxed()) << "\n"
        << "Read" << friendlySize(statistics->read.loadRelaxed()) << "\n"
        << "Written" << friendlySize(statistics->written.loadRelaxed()) << "\n";
    emit finished();
}

bool UpdateProcess::saveProject()
{
    return m_recorder.saveProject(m_api->elevatedOperations());
}

} // namespace osmero
} // namespace bvo
