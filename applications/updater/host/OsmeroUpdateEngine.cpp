/*
 * Runs the update on a worker thread and turns what happens there into states, run settings and
 * error events for the plug-ins. start() builds the runner, moves it to that thread and queues its
 * run; the runner's signals come back as queued calls, so most members are touched on this
 * object's thread alone. The exception is m_running, shared by both threads under m_runLock, which
 * lets stop() wait for a run's end without an event loop. An elevation request ends the run, and
 * elevationGranted() queues another on the same runner. Once stop() has set m_stopping, late
 * results change no state and post no errors.
 */
#include "OsmeroUpdateEngine.h"

#include "EngineFailureError.h"
#include "OsmeroEngineRunner.h"
#include "PlayerFailureText.h"
#include "UnwritableFolder.h"

#include <bvo/osmero/FailureText.h>
#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace bvo {
namespace updater {

using osmero::OsmeroGlobalNS::Step;

namespace {

// `last` with all its work done: the engine's last report comes from its
// estimate of a moment before the end, so it may stop short of it.
osmero::Progress completed(const osmero::Progress& last)
{
    osmero::Progress done = last;
    done.setStep(osmero::OsmeroGlobalNS::Updating);
    // At least one unit, so a report with a total of 0 becomes 1 of 1 and still reads as complete.
    const quint64 units = qMax<quint64>(1, last.totalUnits(-1));
    done.setUnits(units, units);
    done.setSmoothProgress(1.0);
    done.setEta(-1.0);
    // The larger of the two sizes serves as both: 120 done of an estimated 100 ends as 120 of 120.
    // The values are read from `last`, since `done` is already changing.
    done.setCurrentSize(qMax(last.currentSize(-1), last.totalSize(-1)));
    done.setTotalSize(qMax(last.currentSize(-1), last.totalSize(-1)));
    for (int id : last.ids()) {
        const quint64 total = qMax(last.totalUnits(id), last.currentUnits(id));
        const quint64 size = qMax(last.totalSize(id), last.currentSize(id));
        done.setGroupProgress(id, 1.0, 0.0, total, total, size, size);
        done.setGroupCompleted(id, true);
    }
    return done;
}

} // namespace

OsmeroUpdateEngine::OsmeroUpdateEngine(UpdaterPluginApi* api, const QUrl& center, const QString& project,
                                       const QString& directory, const osmero::RunRights& rights, QObject* parent)
    : IUpdateEngine(parent), m_api(api), m_center(center), m_project(project), m_directory(directory), m_rights(rights)
{
    m_thread.setObjectName(QStringLiteral("osmero-engine"));
}

OsmeroUpdateEngine::~OsmeroUpdateEngine()
{
    // The thread must have ended before the members go: destroying a QThread that still runs
    // aborts the program.
    stop();
}

void OsmeroUpdateEngine::start()
{
    if (m_started) {
        BV_LOG(4, QStringLiteral("The engine runs once"));
        return;
    }
    // Set before the center is checked, so a start that failed for want of a center is not
    // repeated either.
    m_started = true;
    if (m_center.isEmpty()) {
        BV_LOG(5, QStringLiteral("No update center is configured"));
        fail(tr("The game can not be updated: this updater does not know where its updates are."), 0);
        return;
    }
    emit projectChanged(m_project);
    setState(CheckingUpdates);

    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    m_runner = new OsmeroEngineRunner(m_center, m_project, m_directory, m_rights);
    m_runner->moveToThread(&m_thread);
    // Deferred deletions are still carried out as a thread finishes, so the runner is destroyed on
    // the thread it lives on.
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    // The runner lives on another thread by now, so these default connections queue each call to
    // this object's thread, in the order the signals were emitted.
    connect(m_runner, &OsmeroEngineRunner::step, this, &OsmeroUpdateEngine::onStep);
    connect(m_runner, &OsmeroEngineRunner::progress, this, &OsmeroUpdateEngine::onProgress);
    connect(m_runner, &OsmeroEngineRunner::elevationRequested, this, &OsmeroUpdateEngine::onElevationRequested);
    connect(m_runner, &OsmeroEngineRunner::gameNewerThanCenter, this, &OsmeroUpdateEngine::onGameNewerThanCenter);
    connect(m_runner, &OsmeroEngineRunner::updatingTo, this, &OsmeroUpdateEngine::onUpdatingTo);
    connect(m_runner, &OsmeroEngineRunner::versionReached, this, &OsmeroUpdateEngine::onVersionReached);
    connect(m_runner, &OsmeroEngineRunner::finished, this, &OsmeroUpdateEngine::onFinished);
    connect(m_runner, &OsmeroEngineRunner::elevationFailed, this, &OsmeroUpdateEngine::onElevationFailed);
    // Direct: stop() waits for these without serving this thread's events.
    connect(m_runner, &OsmeroEngineRunner::finished, m_runner, [this] { markRunEnded(); }, Qt::DirectConnection);
    connect(m_runner, &OsmeroEngineRunner::elevationRequested, m_runner, [this] { markRunEnded(); },
            Qt::DirectConnection);
    connect(m_runner, &OsmeroEngineRunner::elevationFailed, m_runner, [this] { markRunEnded(); },
            Qt::DirectConnection);
    m_thread.start();
    {
        QMutexLocker lock(&m_runLock);
        // Set before the run is queued: a short run could otherwise clear the flag first, and
        // stop() would then wait its whole timeout for an end already past.
        m_running = true;
    }
    QMetaObject::invokeMethod(m_runner, &OsmeroEngineRunner::run, Qt::QueuedConnection);
}

void OsmeroUpdateEngine::elevationGranted()
{
    // Holds only after an elevation request or a failed elevation. The flag is cleared below, so a
    // second grant for the same request queues no second update.
    if (!m_waitingForElevation)
        return;
    BV_LOG(3, QStringLiteral("Elevation granted"));
    m_waitingForElevation = false;
    {
        QMutexLocker lock(&m_runLock);
        m_running = true;
    }
    // The update's own check comes first; the player sees the update begin.
    setState(Updating);
    QMetaObject::invokeMethod(m_runner, &OsmeroEngineRunner::update, Qt::QueuedConnection);
}

void OsmeroUpdateEngine::gameStarted(GameEventFlags flags)
{
    BV_LOG(3, QStringLiteral("Game started (%1)").arg(int(flags)));
}

void OsmeroUpdateEngine::gamesEnded(GameEventFlags flags)
{
    BV_LOG(3, QStringLiteral("All games ended (%1)").arg(int(flags)));
}

void OsmeroUpdateEngine::stop()
{
    // True before the thread has started and after an earlier stop(), so the destructor may follow
    // an explicit stop().
    if (!m_thread.isRunning())
        return;
    // Set before the wait: signals queued meanwhile are delivered after stop() returns, and their
    // slots check this flag.
    m_stopping = true;
    // No run is under way while the engine waits for elevation or after its result; the thread
    // then only has to leave its event loop.
    if (isRunning()) {
        BV_LOG(3, QStringLiteral("Stopping the engine"));
        QMetaObject::invokeMethod(m_runner, &OsmeroEngineRunner::stop, Qt::QueuedConnection);
        if (!waitForRunEnd(StopTimeout))
            BV_LOG(5, QStringLiteral("The engine did not end its run within %1 ms").arg(StopTimeout));
    }
    m_thread.quit();
    if (!m_thread.wait(StopTimeout)) {
        // Last resort: the process is ending and cannot wait any longer.
        BV_LOG(5, QStringLiteral("The engine's thread did not end within %1 ms").arg(StopTimeout));
        m_thread.terminate();
    }
    // terminate() may return before the thread has ended, hence this wait without a limit. After a
    // normal end it returns at once.
    m_thread.wait();
    m_runner = nullptr;
    BV_LOG(3, QStringLiteral("Engine stopped"));
}

void OsmeroUpdateEngine::onStep(Step step)
{
    // Recorded even while stopping. It goes into the failure texts, along with the error.
    if (step == osmero::OsmeroGlobalNS::RemoteProjectLoaded)
        m_centerRead = true;
    if (!m_stopping && step == osmero::OsmeroGlobalNS::Updating)
        setState(Updating);
}

void OsmeroUpdateEngine::onProgress(const osmero::Progress& progress)
{
    if (m_stopping)
        return;
    const osmero::Progress report = named(progress);
    // Reports of the checking steps are not kept, so completed() starts from the update's own
    // figures.
    if (report.step() == osmero::OsmeroGlobalNS::Updating)
        m_lastProgress = report;
    emit this->progress(report);
    if (report.step() == osmero::OsmeroGlobalNS::ComputingModifications)
        emit computationProgress(report.progress(-1));
}

osmero::Progress OsmeroUpdateEngine::named(const osmero::Progress& progress) const
{
    if (m_updatingTo.isEmpty() || progress.step() != osmero::OsmeroGlobalNS::Updating)
        return progress;
    osmero::Progress report = progress;
    // A script's own words stay first.
    report.setMessage(progress.message().isEmpty()
                          ? tr("Updating to version %1 of %2").arg(m_updatingTo, m_updatingNewest)
                          : tr("%1 (version %2 of %3)").arg(progress.message(), m_updatingTo, m_updatingNewest));
    return report;
}

void OsmeroUpdateEngine::onElevationRequested(const QString& installed, const QString& available)
{
    if (m_stopping)
        return;
    if (m_api) {
        // Written before the folder is examined, so both versions are known even when the update
        // is refused below.
        m_api->setSetting(QStringLiteral("GAME_VERSION"), installed, false);
        m_api->setSetting(QStringLiteral("GAME_AVAILABLE_VERSION"), available, false);
    }
    // No update button that can only fail.
    QString cause;
    bool readOnly = false;
    // This branch leaves m_waitingForElevation false, so a later elevationGranted() does nothing.
    if (UnwritableFolder::beyondRights(m_directory, &cause, &readOnly)) {
        const QString line = QStringLiteral("Error %1: The game in %2 can not be updated to %3, not even with "
                                            "administrator rights: %4")
                                 .arg(int(osmero::OsmeroError::WriteError))
                                 .arg(m_directory, available, cause);
        BV_LOG(4, line);
        postError(UpdaterError(new EngineFailureError(
            PlayerFailureText::folderBeyondRights(available, m_directory, cause, readOnly), line,
            int(osmero::OsmeroError::WriteError))));
        return;
    }
    // Set before the state is announced: a slot that answers stateChanged() by calling
    // elevationGranted() directly would otherwise be ignored.
    m_waitingForElevation = true;
    setState(ElevationRequested);
}

void OsmeroUpdateEngine::onGameNewerThanCenter(const QString& installed, const QString& newest)
{
    // Only stored here. The runner emits this just before finished(), and queued calls keep their
    // order, so onFinished() finds both versions set.
    m_newerInstalled = installed;
    m_newestOffered = newest;
}

void OsmeroUpdateEngine::onUpdatingTo(const QString& version, const QString& newest)
{
    m_updatingTo = version;
    m_updatingNewest = newest;
}

void OsmeroUpdateEngine::onVersionReached(const osmero::UpdateResultPtr& result, const QString& next)
{
    if (m_stopping)
        return;
    // Once this is set, a later failure in the same run is told as an update that stopped at this
    // version.
    m_reachedVersion = result->newVersion.toString();
    m_nextVersion = next;
    if (m_api)
        m_api->setSetting(QStringLiteral("GAME_VERSION"), m_reachedVersion, false);
    // Each update's display ends where its work did.
    if (m_state == Updating)
        emit progress(completed(m_lastProgress));
    // Cleared so that the next update cannot be completed with this one's figures if it sends no
    // report of its own.
    m_lastProgress = osmero::Progress();
    emit projectUpdated(result);
}

void OsmeroUpdateEngine::onFinished(const osmero::UpdateResultPtr& result)
{
    if (m_stopping)
        return;
    const osmero::OsmeroError& error = result->error;
    // Tested before the error, since this case covers failed and successful runs alike.
    if (!m_newerInstalled.isEmpty()) {
        // Nothing to update to, and nothing lost: the installed game plays,
        // whether the run failed (a center at another address) or found it
        // up to date (its center rolled back).
        if (m_api)
            m_api->setSetting(QStringLiteral("GAME_VERSION"), m_newerInstalled, false);
        emit projectUpdated(result);
        const osmero::FailureText::Host log{QStringLiteral("the updater"), m_center.toString(), true};
        const QString line = error != osmero::OsmeroError::NoError
                                 ? osmero::FailureText(error, m_centerRead).line(log)
                                 : osmero::FailureText::olderCenter(m_center, m_newerInstalled, m_newestOffered);
        const UpdaterError shown(new EngineFailureError(
            PlayerFailureText::newerThanServer(error, m_newerInstalled, m_newestOffered, m_center), line,
            int(error)));
        if (m_api)
            m_api->postEvent(new UpdaterPluginErrorEvent(shown));
        setState(UpToDate | UpdateFailed);
        return;
    }
    if (error == osmero::OsmeroError::NoError && m_api)
        m_api->setSetting(QStringLiteral("GAME_VERSION"), result->newVersion.toString(), false);
    emit projectUpdated(result);
    if (error == osmero::OsmeroError::NoError) {
        // The display ends where the work did.
        if (m_state == Updating)
            emit progress(completed(m_lastProgress));
        setState(UpToDate);
        return;
    }
    if (m_reachedVersion.isEmpty()) {
        postError(errorOf(error));
        return;
    }
    // An update of this start reached a version: the game stays there.
    const osmero::FailureText::Host log{QStringLiteral("the updater"), m_center.toString(), true};
    PlayerFailureText words(error, m_centerRead, m_directory);
    // If the game went from 1 to 2 and the update to 3 failed, 2 and 3 are passed here. The log
    // line below reads the last part's headline, so it must be built after this call.
    words.addStoppedAt(m_reachedVersion, m_nextVersion);
    const QString line = osmero::FailureText(error, m_centerRead).line(log) + QLatin1Char(' ')
                         + words.parts().constLast().headline;
    postError(UpdaterError(new EngineFailureError(words, line, int(error))));
}

void OsmeroUpdateEngine::onElevationFailed(const osmero::UpdateResultPtr& result)
{
    if (m_stopping)
        return;
    emit projectUpdated(result);
    // Opens elevationGranted() again, which queues another update() on the same runner.
    m_waitingForElevation = true;
    // The box first, then the state that brings the update button back
    // beside it: the window hides its buttons when it shows an error.
    if (m_api)
        m_api->postEvent(new UpdaterPluginErrorEvent(errorOf(result->error)));
    setState(ElevationRequested | UpdateFailed);
}

UpdaterError OsmeroUpdateEngine::errorOf(const osmero::OsmeroError& error) const
{
    const osmero::FailureText::Host log{QStringLiteral("the updater"), m_center.toString(), true};
    return UpdaterError(new EngineFailureError(PlayerFailureText(error, m_centerRead, m_directory),
                                               osmero::FailureText(error, m_centerRead).line(log), int(error)));
}

void OsmeroUpdateEngine::setState(UpdateState state)
{
    // The whole combination of flags is compared, so adding UpdateFailed to ElevationRequested
    // counts as a change.
    if (state == m_state)
        return;
    // Stored before the signals, so a slot that calls state() reads the new value.
    m_state = state;
    emit stateChanged(state);
    emit stateChanged(m_project, state);
}

void OsmeroUpdateEngine::fail(const QString& message, int code)
{
    postError(UpdaterError(message, QString(), code, UpdaterError::Error));
}

void OsmeroUpdateEngine::postError(const UpdaterError& error)
{
    setState(UpdateFailed);
    if (m_api)
        m_api->postEvent(new UpdaterPluginErrorEvent(error));
}

void OsmeroUpdateEngine::markRunEnded()
{
    // The flag changes under the lock the waiter holds while testing it, so the wake-up cannot
    // fall between its test and its wait.
    QMutexLocker lock(&m_runLock);
    m_running = false;
    m_runEnded.wakeAll();
}

bool OsmeroUpdateEngine::isRunning()
{
    QMutexLocker lock(&m_runLock);
    return m_running;
}

bool OsmeroUpdateEngine::waitForRunEnd(int timeoutMs)
{
    // One deadline for the whole loop: a wake-up with the run still going does not start the time
    // afresh.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_runLock);
    while (m_running) {
        // On a timeout the lock is held again, and the flag is read once more in case the run
        // ended at that very moment.
        if (!m_runEnded.wait(&m_runLock, deadline))
            return !m_running;
    }
    return true;
}

} // namespace updater
} // namespace bvo
