#pragma once

#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/OsmeroGlobalNS.h>
#include <bvo/osmero/Progress.h>
#include <bvo/osmero/RunRights.h>
#include <bvo/osmero/UpdateResult.h>
#include <vornik/VersionNumber.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace bvo {
namespace osmero {
class ElevatedOperationsManager;
class Osmero;
class ProcessOsmeroServiceProvider;
} // namespace osmero

namespace updater {

// The engine's half of the host's engine object, living on the engine's own
// thread: the root with its elevation chain (osmero-service, started from
// the application directory on the first privileged operation). They are
// made by the first run and die with the runner, on that thread.
//
// A run updates the project at once, unless the project belongs to another
// user (installed as root) and the run may ask for administrator rights
// (it did not take the game owner's): then it only checks, and when an
// update is needed it asks for elevation instead of a result; update()
// goes on once the user has agreed. A run whose osmero-service could not start (no
// pkexec, its prompt dismissed or refused, no connection) ends with
// elevationFailed(): the user may agree again, and update() then starts the
// service anew. An update that brought the game to a final version while the
// center offers a newer one says versionReached() and updates again, scripts
// and checks as for any update, one final version at a time. Every other run
// ends with finished().
class OsmeroEngineRunner : public QObject, public osmero::ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    // The project `project` installed (or to install) in `directory`, kept
    // up to date from the update center at `center`, with the rights the
    // host decided on at its start.
    OsmeroEngineRunner(const QUrl& center, const QString& project, const QString& directory,
                       const osmero::RunRights& rights);
    ~OsmeroEngineRunner() override;

    // Asked by the root, on this thread, on its first privileged operation.
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*& manager);

public slots:
    void run();
    void update();
    // Ends a running check or update: finished() follows (with error 1 when
    // an update was interrupted), once the interrupted update's operations
    // have all ended.
    void stop();

signals:
    void step(bvo::osmero::OsmeroGlobalNS::Step step);
    void progress(bvo::osmero::Progress progress);
    // The update from the installed version to the available one needs
    // another user's rights.
    void elevationRequested(const QString& installed, const QString& available);
    void elevationFailed(bvo::osmero::UpdateResultPtr result);
    // An update process starts, bringing the game to `version`; the newest
    // final version the center offers is `newest`.
    void updatingTo(const QString& version, const QString& newest);
    // The update brought the game to a final version and the next update,
    // to `next`, follows; `result` is the one just ended.
    void versionReached(bvo::osmero::UpdateResultPtr result, const QString& next);
    // Just before a run's finished(): the installed game is newer
    // than every final version the center offers (`newest` the newest).
    void gameNewerThanCenter(const QString& installed, const QString& newest);
    void finished(bvo::osmero::UpdateResultPtr result);

private slots:
    // Takes the update process the root has just made.
    void watchNewestProcess();
    void onProcessFinished();
    // The update to the next final version, unless a stop came first.
    void nextUpdate();

private:
    osmero::Osmero* root();
    // Runs the root's update, from the version installed now.
    void updateFromHere();
    void onFinished(const osmero::UpdateResultPtr& result);
    // After `result`, the run goes on: it brought the game to a newer
    // version than it started from, and the center offers a newer still.
    bool goesOn(const osmero::UpdateResultPtr& result) const;
    // Emits gameNewerThanCenter() when the run read a center that offers
    // only versions older than the installed one, whether it failed (a
    // center at another address) or left the game as it is.
    void tellNewerGame();

    const QUrl m_center;
    const QString m_project;
    const QString m_directory;
    const osmero::RunRights m_rights;
    bool m_checkingOnly = false;
    // The version installed when the root's current run started.
    VersionNumber m_startVersion;
    // Between two updates of a run: the result of the one that ended.
    osmero::UpdateResultPtr m_reached;
    // Declared before the root, which may use them until it is gone.
    std::unique_ptr<osmero::ProcessOsmeroServiceProvider> m_serviceProvider;
    std::unique_ptr<osmero::ElevatedOperationsManager> m_elevation;
    std::unique_ptr<osmero::Osmero> m_root;
    // The update process announced last, and whether its run goes on.
    QPointer<QObject> m_process;
    bool m_processRunning = false;
    // Stopped while its run went on: the root deletes it once none of its
    // operations runs any more, and the run's end waits for that. Those
    // operations may wait for this thread's event loop (the service's
    // answers), which the root's destructor does not turn.
    QPointer<QObject> m_stoppedProcess;
    QMetaObject::Connection m_heldEnd;
};

} // namespace updater
} // namespace bvo
