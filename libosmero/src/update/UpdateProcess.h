#pragma once

#include <bvo/osmero/ModifiedFiles.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/Progress.h>
#include <bvo/osmero/ProjectNodeInfo.h>
#include <bvo/osmero/ProjectTree.h>
#include <bvo/osmero/RemoteProject.h>
#include <vornik/VersionNumber.h>

#include "update/ModificationPass.h"
#include "update/NodeRecorder.h"
#include "update/UpdateOperation.h"
#include "update/UpdateOperationGenerator.h"
#include "update/UpdateProcessProgression.h"
#include "update/UpdateScheduler.h"
#include "update/UpdateStage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

#include <memory>
#include <optional>

namespace bvo {
namespace osmero {

class FileUpdatePolicy;
class InternalUpdateApi;
class OsmeroApi;
class Project;
class RessourcesManager;
class UpdateOperationQueue;
class UpdateRunClaim;

// Carries one update of a project from its start to its end, on the thread
// it lives on: takes the update lock, sets up the resources caches, lets
// the modification pass fill the queue, has the scheduler run the
// operations on two pools (downloads, and one worker for the rest), records
// every node the operations install or remove, reports progress and emits
// finished() once per run.
//
// The engine root drives it; it needs nothing of the root's update road. A
// test runs one with a loaded project:
//     UpdateProcess process(root.api(), root.project(), &root);
//     process.setUpdateDirectives(update);  // target version and tree
//     process.execute();                     // returns at once
//     // ... spin the event loop until finished()
// The engine error (OsmeroApi) tells how the run ended; a process destroyed
// before its run ended interrupts it (error 1 "Update Interuped").
//
// An interruption asks the running operations to abort and gives them a few
// seconds; finished() follows then, whatever they do. Operations that are
// still running keep the update lock and marker until they end, and keep a
// process stopped by interruptAndDeleteLater() alive until then; a process
// deleted directly waits for them. These waits serve none of the thread's
// events but the calls posted to the process and its scheduler (node
// reports, the modifications an operation asks for, the operations' ends);
// an operation's request to the elevated service, whose answer only the
// thread's event loop reads, fails meanwhile, naming its operation.
class UpdateProcess : public QObject, private UpdateScheduler::Run
{
    Q_OBJECT

public:
    UpdateProcess(const OsmeroApi& api, QSharedPointer<Project> project, QObject* parent = nullptr);
    // Interrupts a run that has not ended, then waits for every operation,
    // serving only its own calls.
    ~UpdateProcess() override;

    // Takes the target version, tree, pre-installation flag, patches and
    // scripts of the update. Always true.
    bool setUpdateDirectives(const RemoteProject::Update& update);
    // With root's rights: the paths beside the project that the update
    // center's trees name, the only ones there where an installed file is
    // removed. Unset, the game's record decides (a user's run).
    void setBesideNamedByCenter(const QSet<QString>& paths) { m_besideNamedByCenter = paths; }

    // The operations' handle; owned by the process.
    InternalUpdateApi* internalApi() const { return m_api.get(); }
    QSharedPointer<RessourcesManager> resources() const { return m_resources; }
    QSharedPointer<UpdateOperationQueue> queue() const { return m_queue; }
    bvo::VersionNumber targetVersion() const { return m_update.version; }
    // The project's version when the run started.
    bvo::VersionNumber versionBeforeUpdate() const { return m_versionBefore; }
    bool isPreInstallation() const { return m_update.preInstall; }
    // The run ended at its start, without an error: another run changed the
    // project while this one waited for the lock, and the plan it was given
    // no longer holds.
    bool planOutdated() const { return m_planOutdated; }

    // A copy of what the run changed so far, by project path.
    Q_INVOKABLE bvo::osmero::ModifiedFiles modifications() const;

    // Queues on the process's thread; `group` -1 takes the operation type's
    // group.
    void queueOperation(QSharedPointer<UpdateOperation> operation, int group);
    void queueOperationGenerator(QSharedPointer<UpdateOperationGenerator> generator);
    // The group of operations of `type` queued without one.
    int groupFor(UpdateOperation::Type type) const;

    // The project tree without every file that no longer matches the disk
    // (missing, or another size or date).
    ProjectTree treeOnDisk() const;

    // The modification pass: when a recomputation is pending, queues anew
    // everything still to do, against `disk` (a fresh exploration when
    // null). False, with the engine error set, when the update must stop.
    bool compute_modifications(ProjectTree disk);
    // The comparison of the target tree with the installed tree and the
    // tree on disk under the policy: queues one operation per file that
    // must change and returns the bytes to fetch.
    quint64 compute_modifications(const ProjectTree& installed, const ProjectTree& disk,
                                  const NextVersionTree& target, const bvo::VersionNumber& version,
                                  const FileUpdatePolicy& policy);

    // Start of a run: takes the locks, waiting while another run holds one
    // and saying so (the run writes the marker once it goes ahead). End of a run:
    // releases the lock and removes the lock file; `allDone` removes the
    // marker and clears the project's NeedUpdate state, otherwise the
    // marker stays for the next run to resume this one.
    bool setUpdateInProgress(bool inProgress, bool allDone);
    // A run that has not taken the lock yet stops waiting for it: the start
    // fails with error 1 and nothing is touched. Without effect once the
    // lock is held (stop() interrupts the run then).
    void cancelLockWait();

public slots:
    // Starts a run and returns; finished() follows, after success or failure.
    void execute();
    // Sizes the pools from "DOWNLOAD_THREADS"; a running update adopts it.
    void adaptSystemResourcesUsage();
    // The next tick runs the modification pass again.
    void requestTaskComputation();
    // Interrupts a run: drops what has not begun, aborts what runs and
    // waits a bounded time for it, sets error 1 and emits finished().
    // Nothing after the end of a run.
    void stop();
    // The engine's stop: from the event loop, interrupts the run and
    // deletes the process once none of its operations runs any more.
    void interruptAndDeleteLater();

signals:
    void progress(bvo::osmero::Progress progress);
    // The start waits for the lock `lock` that another run holds (of this
    // user, or of anyone on the game folder).
    void waitingForAnotherRun(const QString& lock);
    void finished();
    void operationStarted(bvo::osmero::UpdateOperation::Id id, QDateTime begin);
    void operationFinished(bvo::osmero::UpdateOperation::Id id, QDateTime end);

private slots:
    // Callable from any thread: carried to the process's thread without
    // waiting.
    void queueOperation(bvo::osmero::UpdateOperation* operation, int group = -1);
    void queueOperationGenerator(bvo::osmero::UpdateOperationGenerator* generator);
    // From a worker, the change counts as its operation ends.
    void updateNode(bvo::osmero::ProjectNodeInfo info);
    void removeNode(QString path);

    void onOperationProgress(bvo::osmero::UpdateOperation* operation);
    void sendProgression();
    void onQueueUpdateProgress(const QString& file, int index, int total);
    void onQueueGroupCompleted(int group, bool success);
    void onQueueUpdated();
    void onOperationsMade(int group, const QList<bvo::osmero::UpdateOperationPtr>& operations);
    void cleanCache();

private:
    friend class InternalUpdateApi;

    // The run, as the scheduler drives it.
    bool prepareTick() override;
    QList<UpdateOperationPtr> takeRunnable(bool nothingRunning) override;
    void operationEnded(UpdateOperation* operation) override;
    bool concludeRun(UpdateScheduler::Outcome outcome) override;
    QObjectList answeringObjects() const override;
    ElevatedOperationsManager* elevatedOperations() const override;

    bool startUpdate();
    // Queues what a pass found, in its order.
    void queue(const ModificationPass::Result& pass);
    // What the queue has still to make counts in the progress of its group.
    void countLaterOperations(int group);
    bool saveProject(QString* reason = nullptr);
    // A phase's script succeeded: the update moves past that phase.
    void advanceScriptStage(const QString& name);
    // Operations are left that cannot run: true when the run goes on with
    // the resources of version 0, otherwise the error says why.
    bool fallBack();
    // Everything ran: the project's states and the caches.
    void completeRun();
    // The lock and the marker go once no operation may write any more.
    void releaseWhenIdle(bool allDone);

    std::unique_ptr<InternalUpdateApi> m_api;
    QSharedPointer<Project> m_project;
    RemoteProject::Update m_update;
    std::optional<QSet<QString>> m_besideNamedByCenter;
    UpdateProcessProgression m_progression;
    NodeRecorder m_recorder;
    QSharedPointer<RessourcesManager> m_resources;
    bool m_computationPending = true;
    QMap<UpdateOperation::Type, int> m_groups;
    QSharedPointer<UpdateOperationQueue> m_queue;
    UpdateStage m_stage = UpdateStage::Started;
    bvo::VersionNumber m_versionBefore;
    bool m_fallbackTried = false;
    bool m_operationFailed = false; // in this run
    bool m_uninstall = false;
    std::unique_ptr<UpdateRunClaim> m_claim; // the update lock and the marker
    bool m_planOutdated = false;
    // Last: its operations use everything above until they end.
    UpdateScheduler m_scheduler;
};

} // namespace osmero
} // namespace bvo
