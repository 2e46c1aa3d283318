#include "OsmeroEngineRunner.h"

#include "UnwritableFolder.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>

#include <vornik/Logger.h>
#include <vornik/VersionNumber.h>

#include <QDir>

#include <utility>

namespace bvo {
namespace updater {

OsmeroEngineRunner::OsmeroEngineRunner(const QUrl& center, const QString& project, const QString& directory,
                                       const osmero::RunRights& rights)
    : m_center(center), m_project(project), m_directory(directory), m_rights(rights)
{
}

OsmeroEngineRunner::~OsmeroEngineRunner()
{
    // The root goes first: an unfinished update waits for its operations.
    // A run's end held for its stopped process is not told any more.
    disconnect(m_heldEnd);
    m_root.reset();
    m_elevation.reset();
    m_serviceProvider.reset();
}

void OsmeroEngineRunner::elevatedOperationsManager(osmero::ElevatedOperationsManager*& manager)
{
    manager = m_elevation.get();
}

osmero::Osmero* OsmeroEngineRunner::root()
{
    if (m_root)
        return m_root.get();
    m_serviceProvider = std::make_unique<osmero::ProcessOsmeroServiceProvider>(m_rights);
    m_elevation = std::make_unique<osmero::ElevatedOperationsManager>();
    // A run that took the game owner's rights asks for no others.
    if (m_rights.mayAskForAdministrator())
        m_elevation->setProvider(m_serviceProvider.get());
    m_root = std::make_unique<osmero::Osmero>();
    m_root->setRunRights(m_rights);
    m_root->setElevatedOperationsManagerProvider(this);
    m_root->setUpdateCenter(m_center);
    connect(m_root.get(), &osmero::Osmero::step, this, &OsmeroEngineRunner::step);
    connect(m_root.get(), &osmero::Osmero::progress, this, &OsmeroEngineRunner::progress);
    connect(m_root.get(), &osmero::Osmero::finished, this, &OsmeroEngineRunner::onFinished);
    // By name: the process's class is the engine's own.
    connect(m_root.get(), SIGNAL(startingUpdate(bvo::osmero::UpdateProcess*)), this, SLOT(watchNewestProcess()));
    return m_root.get();
}

void OsmeroEngineRunner::watchNewestProcess()
{
    // The newest object below the root of the engine's process class, which
    // this side knows by name only; it sits under the root's current run.
    const QList<QObject*> children = m_root->findChildren<QObject*>();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if ((*it)->inherits("bvo::osmero::UpdateProcess")) {
            m_process = *it;
            m_processRunning = true;
            connect(m_process, SIGNAL(finished()), this, SLOT(onProcessFinished()));
            break;
        }
    }
    const QSharedPointer<osmero::RemoteProject> remote = m_root->remoteProject();
    const VersionNumber newest = remote ? remote->newestFinalVersion() : VersionNumber();
    if (newest.isValid())
        emit updatingTo(remote->nextVersion().toString(), newest.toString());
}

void OsmeroEngineRunner::onProcessFinished()
{
    if (sender() == m_process)
        m_processRunning = false;
}

void OsmeroEngineRunner::run()
{
    osmero::Osmero* engine = root();
    // A project that cannot be loaded ends the run with the loader's error:
    // there is nothing to check or update.
    if (!engine->loadProject(m_project, QDir(m_directory))) {
        osmero::UpdateResultPtr result(new osmero::UpdateResult);
        result->projectName = m_project;
        result->error = engine->lastError();
        if (result->error == osmero::OsmeroError::NoError)
            result->error.set(osmero::OsmeroError::GenericFailure,
                              QStringLiteral("Can not load the project in %1").arg(m_directory));
        emit finished(result);
        return;
    }
    const QSharedPointer<osmero::Project> project = engine->project();
    // A folder of the player's own that its mode closes is theirs to open:
    // the update's write check says how, and no administrator is asked.
    m_checkingOnly = project && project->installedAsRoot() && m_rights.mayAskForAdministrator()
                     && !project->closedToItsOwner();
    if (m_checkingOnly) {
        BV_LOG(3, QStringLiteral("The game in %1 belongs to another user: checking before asking for elevation")
                      .arg(m_directory));
        engine->checkUpdate();
    } else {
        updateFromHere();
    }
}

void OsmeroEngineRunner::update()
{
    root();
    m_elevation->retryElevation();
    updateFromHere();
}

void OsmeroEngineRunner::updateFromHere()
{
    const QSharedPointer<osmero::Project> project = m_root->project();
    m_startVersion = project ? project->version() : VersionNumber();
    m_root->update();
}

void OsmeroEngineRunner::nextUpdate()
{
    if (!m_reached)
        return;
    m_reached.reset();
    updateFromHere();
}

void OsmeroEngineRunner::stop()
{
    if (!m_root)
        return;
    // Between two updates nothing runs: the run ends with the last result.
    if (m_reached) {
        emit finished(std::exchange(m_reached, {}));
        return;
    }
    if (m_process && m_processRunning)
        m_stoppedProcess = m_process;
    m_root->stop();
}

void OsmeroEngineRunner::onFinished(const osmero::UpdateResultPtr& result)
{
    const bool checkedOnly = m_checkingOnly;
    m_checkingOnly = false;
    if (checkedOnly && result->error == osmero::OsmeroError::NoError && result->needUpdate) {
        const QSharedPointer<osmero::RemoteProject> remote = m_root->remoteProject();
        // The update goes on to the newest final version.
        emit elevationRequested(result->newVersion.toString(),
                                remote ? remote->newestFinalVersion().toString() : QString());
        return;
    }
    if (m_stoppedProcess) {
        QObject* process = m_stoppedProcess;
        m_stoppedProcess.clear();
        BV_LOG(3, QStringLiteral("The run ends once the operations of the interrupted update have ended"));
        m_heldEnd = connect(process, &QObject::destroyed, this, [this, result] { emit finished(result); });
        return;
    }
    if (result->error != osmero::OsmeroError::NoError && !m_elevation->elevationFailure().cause.isEmpty()) {
        emit elevationFailed(result);
        return;
    }
    if (goesOn(result)) {
        const QSharedPointer<osmero::RemoteProject> remote = m_root->remoteProject();
        BV_LOG(3, QStringLiteral("Version %1 installed, going on to version %2")
                      .arg(result->newVersion.toString(), remote->nextVersion().toString()));
        m_reached = result;
        emit versionReached(result, remote->nextVersion().toString());
        // Once the root's run has unwound.
        QMetaObject::invokeMethod(this, &OsmeroEngineRunner::nextUpdate, Qt::QueuedConnection);
        return;
    }
    tellNewerGame();
    emit finished(result);
}

bool OsmeroEngineRunner::goesOn(const osmero::UpdateResultPtr& result) const
{
    const QSharedPointer<osmero::Project> project = m_root->project();
    const QSharedPointer<osmero::RemoteProject> remote = m_root->remoteProject();
    if (result->error != osmero::OsmeroError::NoError || !project || !remote)
        return false;
    // A run that installed nothing newer (a pre-installation only fetches)
    // would only do the same again.
    const VersionNumber reached = project->version();
    const bool advanced = reached.isValid() && (!m_startVersion.isValid() || reached > m_startVersion);
    return advanced && remote->hasUpdate();
}

void OsmeroEngineRunner::tellNewerGame()
{
    const QSharedPointer<osmero::Project> project = m_root->project();
    const QSharedPointer<osmero::RemoteProject> remote = m_root->remoteProject();
    if (!project || !remote)
        return;
    // Read from what the run holds, not from its words: the engine refuses
    // to take a game back to an older version, and leaves a game whose
    // center was rolled back at its own address as it is, up to date.
    const VersionNumber installed = project->version();
    if (!installed.isValid() || installed == VersionNumber(0))
        return;
    const VersionNumber newest = remote->newestFinalVersion();
    if (newest.isValid() && newest < installed)
        emit gameNewerThanCenter(installed.toString(), newest.toString());
}

} // namespace updater
} // namespace bvo
