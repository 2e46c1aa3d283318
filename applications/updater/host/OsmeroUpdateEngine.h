#pragma once

#include <bvo/osmero/OsmeroGlobalNS.h>
#include <bvo/osmero/Progress.h>
#include <bvo/osmero/RunRights.h>
#include <bvo/updater/IUpdateEngine.h>

#include <QMutex>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

namespace bvo {
namespace updater {

class OsmeroEngineRunner;
class UpdaterError;
class UpdaterPluginApi;

// The host's update engine: libosmero's root, run on a thread of its own by
// an OsmeroEngineRunner, its signals brought back to this object's (the
// plug-ins') thread and told as the plug-ins see an engine:
//   start()                      CheckingUpdates, projectChanged()
//   the update process starts    Updating
//   an update is needed on a     ElevationRequested, until elevationGranted()
//   game that belongs to another user (installed as root); then Updating;
//   the run settings "GAME_VERSION" and "GAME_AVAILABLE_VERSION" say, from
//   then on, which version is installed and which the update brings
//   osmero-service could not     the error event, then ElevationRequested
//   start (no pkexec, prompt     with UpdateFailed: the update button is
//   dismissed, ...)              back, elevationGranted() tries again
//   ... unless nobody may write  the error event and UpdateFailed: the
//   in the game (a read-only     update button would only fail
//   disk; already root)
//   ... or the game folder is    no button: the update runs, its write
//   the player's own, closed by  check fails, and the error event says
//   its mode                     how to open the folder
//   a game newer than every      projectUpdated(), the error event (the
//   version the center offers    player's words: the game is newer than
//   (the run failed, or a        what its server offers), then UpToDate
//   center rolled back found     with UpdateFailed: the game is played as
//   it up to date)               it is, beside the box
//   an update reached a final    projectUpdated(), and the next update
//   version, and the center      begins, still Updating: one final version
//   offers a newer one           at a time up to the newest
//   the run's result             projectUpdated(), then UpToDate, or
//                                UpdateFailed and an error event (level 2,
//                                the engine's error type as its code, its
//                                text osmero-update's failure line: the
//                                message, the cause and what to do; its
//                                HTML and details the player's words; after
//                                an update that reached a version, also the
//                                version the game is at)
// progress() carries the engine's progress reports, each update's named by
// the version it brings and the newest offered ("Updating to version 2 of
// 4"), and one with all the work done after each update;
// computationProgress() the part of the modifications computed so far. An
// up-to-date game's version becomes the run setting "GAME_VERSION".
class OsmeroUpdateEngine : public IUpdateEngine
{
    Q_OBJECT

public:
    // What stop() gives the running check or update to end, and then the
    // engine's thread to end.
    static const int StopTimeout = 30000; // ms

    // The game `project` in `directory` from the update center at `center`,
    // run with `rights` (the host's decision at its start); with an empty
    // center, start() fails at once. `api` receives the error events and
    // settings; it owns this object once registered.
    OsmeroUpdateEngine(UpdaterPluginApi* api, const QUrl& center, const QString& project, const QString& directory,
                       const osmero::RunRights& rights, QObject* parent = nullptr);
    // Stops the engine if it still runs.
    ~OsmeroUpdateEngine() override;

    UpdateState state() const override { return m_state; }
    QString projectName() const override { return m_project; }
    // Starts the engine's thread and its one run.
    void start() override;
    void gameStarted(GameEventFlags flags) override;
    void gamesEnded(GameEventFlags flags) override;

    // Stops the running check or update and waits for its end, then for the
    // engine's thread, each up to StopTimeout. It serves no event of this
    // thread meanwhile: the engine's thread says when its run ends. The
    // plug-ins hear nothing more from the engine. Nothing happens when the
    // engine is not running.
    void stop();

public slots:
    // The user agreed to an update that needs another user's rights.
    void elevationGranted();

private:
    void onStep(bvo::osmero::OsmeroGlobalNS::Step step);
    void onProgress(const bvo::osmero::Progress& progress);
    void onElevationRequested(const QString& installed, const QString& available);
    void onGameNewerThanCenter(const QString& installed, const QString& newest);
    void onUpdatingTo(const QString& version, const QString& newest);
    void onVersionReached(const bvo::osmero::UpdateResultPtr& result, const QString& next);
    void onFinished(const bvo::osmero::UpdateResultPtr& result);
    // `progress` with the update it belongs to named in its message.
    osmero::Progress named(const osmero::Progress& progress) const;
    void onElevationFailed(const bvo::osmero::UpdateResultPtr& result);
    // What the window shows of a failed run: the player's words, with the
    // error's number and technical cause as its details.
    UpdaterError errorOf(const osmero::OsmeroError& error) const;
    void setState(UpdateState state);
    void fail(const QString& message, int code);
    // UpdateFailed, then `error` to the plug-ins.
    void postError(const UpdaterError& error);
    // From the engine's thread: its run has ended (finished, or stopped to
    // ask for elevation).
    void markRunEnded();
    bool isRunning();
    // Waits up to `timeoutMs` for the run's end; false when it still runs.
    bool waitForRunEnd(int timeoutMs);

    UpdaterPluginApi* m_api; // not owned: it owns this object
    const QUrl m_center;
    const QString m_project;
    const QString m_directory;
    const osmero::RunRights m_rights;
    QThread m_thread;
    OsmeroEngineRunner* m_runner = nullptr; // lives on m_thread, deleted there when it ends
    UpdateState m_state = Initializing;
    bool m_started = false;
    QMutex m_runLock;
    QWaitCondition m_runEnded;
    bool m_running = false; // under m_runLock: a check or update runs, its end still to come
    bool m_waitingForElevation = false;
    bool m_stopping = false;
    bool m_centerRead = false; // the center's state document was read
    osmero::Progress m_lastProgress; // the update's last report
    // The running update's version and the newest one offered.
    QString m_updatingTo;
    QString m_updatingNewest;
    // Set once an update of this start has reached a final version: that
    // version, and the one the next update brings.
    QString m_reachedVersion;
    QString m_nextVersion;
    // Set by the run whose center offers only older versions than the
    // installed one: those two versions.
    QString m_newerInstalled;
    QString m_newestOffered;
};

} // namespace updater
} // namespace bvo
