#pragma once

#include <bvo/osmero/Component.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroGlobalNS.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateResult.h>
#include <vornik/VersionNumber.h>

#include "script/CheckScript.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

namespace bvo {
namespace osmero {

class DelayedFileRemoveManager;
class ElevatedOperationsManager;
class Osmero;
class Project;
class Repository;
class UpdateGroupManager;
class UpdateProcess;

// One check or update of the engine root, from the host's call to its one
// result. Its steps run on the root's thread inside that call, one after
// another; an update that goes ahead then runs in the run's own update
// process, whose end ends the run. Every end goes through end(): one result,
// one finished(), and a failure always says what failed. An ended run goes
// once its process has.
//
// What a run loads is its own: the remote project, the repositories, the
// update groups and the delayed-file remover. Its handles reach them, so
// nothing of an earlier project or update center leads a later run, and an
// operation that outlived its run's end still reads that run's state.
class EngineRun : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Loading,        // the disk scan, the remote state, the files parked for removal
        Deciding,       // the remote components, the update center, whether an update is needed
        CheckingScript, // the project's check script may add a need
        Updating,       // the update list and the target, then the update process
        Uninstalling,   // the update process towards nothing
        Ended,          // finished() went out
    };

    // `root` is the parent, and gives the run everything it reads and keeps.
    EngineRun(Osmero* root, bool checkOnly);
    // A process still running is interrupted: the run ends with error 1
    // first, then the process goes, waiting for its operations.
    ~EngineRun() override;

    // Goes the steps; returns once the run has ended or its process runs.
    void start();
    // The run ends with error 1. A step on the stack (the stop came through
    // one of its nested event loops) ends at the next step: a running check
    // script is aborted, a wait for another run's lock ends. A process that
    // runs is interrupted from the event loop. False when a stop was asked
    // already while the steps run.
    bool stop();
    State state() const { return m_state; }
    // The run's update process; null before one starts.
    UpdateProcess* process() const;

    // A handle on the root that reaches this run's state. The run outlives
    // the handles it gives: its process, and the process's operations, go
    // first.
    OsmeroApi api();
    // The remote project as this run loaded it; null before.
    QSharedPointer<RemoteProject> remoteProject() const;
    // The repositories that pack downloads are served from, in the order
    // they are tried.
    QList<QSharedPointer<Repository>> repositories() const;
    void addRepositories(const QList<QSharedPointer<Repository>>& repositories);
    // The groups of the run's update process; null until one starts.
    QSharedPointer<UpdateGroupManager> updateGroups() const;
    // Gives the next update process a new, empty group manager, and
    // returns it.
    QSharedPointer<UpdateGroupManager> resetUpdateGroups();
    // Creates the remover over the project's ".osmero/to_remove/" and
    // deletes what earlier runs left there. Without a project there is none.
    void startDelayedRemoval();
    // The root's elevated operations manager once one was made, else null:
    // unlike OsmeroApi::elevatedOperations(), it never makes one, which may
    // wait for the host's thread. Any thread.
    ElevatedOperationsManager* madeElevatedOperations() const;
    // Moves the file at the absolute `path` out of the way for a later
    // run's clean-up; false when the run has no remover yet or the file
    // could not be moved. Callable from any thread.
    bool removeFileLater(const QString& path, bool allowElevation);

signals:
    void step(bvo::osmero::OsmeroGlobalNS::Step step);
    void componentsChanged(QList<bvo::osmero::Component> components);
    void startingUpdate(bvo::osmero::UpdateProcess* process);
    void finished(bvo::osmero::UpdateResultPtr result);

private:
    enum class Outcome {
        UpToDate,     // nothing to do
        UpdateNeeded, // a check found an update
        ProcessEnded, // the update process ended, well or not
        Failed,       // a step failed; the error says what
        Stopped,      // stopped before a process ran
    };

    // Runs the steps from `next` on until the run waits for its process or
    // has ended.
    void advance(State next);
    // Each step returns the state to go on with: its own while the run waits
    // for its process, Ended once it ended the run.
    State runStep(State state);
    State load();
    State decide();
    State runCheckScript();
    State update();
    State uninstall();
    State startProcess(const RemoteProject::Update& update);
    void onProcessFinished(UpdateProcess* process);
    // An update from the installed version needs it, or a later one, among
    // the center's final versions: a center that has neither (another
    // game's, or one that withdrew it) has nothing to update to.
    bool offersInstalledOrLater() const;
    // The run fails so, naming the center's newest final version.
    State failUnoffered();

    // The run fails with this error; one that a call of the run recorded
    // before becomes its cause.
    State fail(OsmeroError::UpdateErrorType type, const QString& message, const QString& cause = QString());
    // The run fails with the error the failed call recorded, or with this
    // one when that call recorded none.
    State failAfter(const QString& message, const QString& cause = QString());
    // The one end of the run.
    State end(Outcome outcome);
    UpdateResultPtr result(bool needUpdate) const;
    // The remote project with its state read now from the root's update
    // center; null, with the error set, when it could not be read.
    QSharedPointer<RemoteProject> loadRemoteProject();

    void removeProjectDirectory();

    Osmero* const m_root; // the parent
    const bool m_checkOnly;
    State m_state = State::Loading;
    bool m_onStack = false;    // the steps run, inside the host's call
    bool m_stopAsked = false;  // while the steps run
    bool m_destroying = false; // the run ends as it goes
    qint64 m_start = 0;        // ms since the epoch
    QSharedPointer<Project> m_project;
    // What the run's workers read; written on the run's thread.
    mutable QMutex m_stateMutex;
    QSharedPointer<RemoteProject> m_remote;                // under m_stateMutex
    QList<QSharedPointer<Repository>> m_repositories;      // under m_stateMutex
    QSharedPointer<UpdateGroupManager> m_groups;           // under m_stateMutex
    QSharedPointer<DelayedFileRemoveManager> m_remover;    // under m_stateMutex
    bool m_need = false;
    int m_plansAgain = 0; // after another run changed the project
    bvo::VersionNumber m_previousVersion;
    CheckScript m_checkScript;
    QPointer<UpdateProcess> m_process; // a QObject child
};

} // namespace osmero
} // namespace bvo
