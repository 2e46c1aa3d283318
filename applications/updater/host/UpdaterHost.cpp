/*
 * Turns a deployment file into running services, an engine and plug-ins, through calls that need
 * their order. readDeployment() and makeDataDir() collect the paths and m_seeds; createServices()
 * builds the settings from those seeds, picks the engine and registers the objects with the
 * plug-in manager's API; loadPlugins() loads the plug-ins and then starts the deployment's engine.
 * setRunRights() has to come before createServices(), which reads m_rights. The first two calls
 * report a failure by returning false and setting m_error.
 */
#include "UpdaterHost.h"

#include "NetworkManager.h"
#include "OptionsDialog.h"
#include "OsmeroUpdateEngine.h"
#include "ScriptedUpdateEngine.h"
#include "SettingsManager.h"
#include "SystemInfo.h"

#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <bvo/osmero/NetworkAccessManager.h>

#include <vornik/ICISettings.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bvo {
namespace updater {

namespace {

// Why the engine's part of the deployment is unusable; empty when it is
// usable, or absent.
QString checkEngineDeployment(const QString& center, const QString& project, const QString& gameDir)
{
    // With all three empty the deployment names no engine, which is accepted here; with only one
    // or two of them set it is refused.
    if (center.isEmpty() && project.isEmpty() && gameDir.isEmpty())
        return QString();
    if (center.isEmpty() || project.isEmpty() || gameDir.isEmpty())
        return QStringLiteral("update_center, project and game_dir go together");
    // Parsed in the same strict mode as m_updateCenter in readDeployment(), so the URL checked is
    // the URL used.
    if (!osmero::NetworkAccessManager::isWebUrl(QUrl(center, QUrl::StrictMode)))
        return QStringLiteral("update_center needs an http or https URL");
    const PathGate::Rule rule = PathGate::checkName(project);
    if (rule != PathGate::Accepted)
        return QStringLiteral("project needs a plain name: %1").arg(PathGate::ruleText(rule));
    return QString();
}

} // namespace

UpdaterHost::UpdaterHost(QObject* parent) : QObject(parent) {}

UpdaterHost::~UpdaterHost()
{
    // The engine belongs to the manager's API object, so it has to be stopped before the manager
    // is deleted.
    stopEngine();
    delete m_manager;
}

bool UpdaterHost::readDeployment(const QString& deploymentFile)
{
    // Taken before the file is known to exist, because a missing file still needs a base for the
    // default plug-in folder.
    const QDir base = QFileInfo(deploymentFile).absoluteDir();
    m_deploymentDir = base.path();
    if (QFileInfo::exists(deploymentFile)) {
        ICISettings file(deploymentFile);
        if (file.hasError() || !file.evaluate()) {
            m_error = QStringLiteral("%1: %2").arg(deploymentFile, file.errorString());
            return false;
        }
        m_pluginsDir = file.value(QStringLiteral("plugins_dir"), QStringLiteral("plugins")).toString();
        m_dataDir = file.value(QStringLiteral("data_dir")).toString();
        m_engineScript = file.value(QStringLiteral("engine_script")).toString();
        const QString center = file.value(QStringLiteral("update_center")).toString();
        m_project = file.value(QStringLiteral("project")).toString();
        m_gameDir = file.value(QStringLiteral("game_dir")).toString();
        const QString why = checkEngineDeployment(center, m_project, m_gameDir);
        if (!why.isEmpty()) {
            m_error = QStringLiteral("%1: %2").arg(deploymentFile, why);
            return false;
        }
        m_updateCenter = QUrl(center, QUrl::StrictMode);
        m_seeds = file.value(QStringLiteral("settings")).toMap();
    } else {
        m_pluginsDir = QStringLiteral("plugins");
    }
    // An absolute path passes through unchanged; a relative one is joined to the deployment's
    // folder, so "plugins" beside /opt/q/osmero-updater.deploy becomes /opt/q/plugins.
    m_pluginsDir = base.absoluteFilePath(m_pluginsDir);
    // An empty script has to stay empty: joined to the base it would become the folder's path, and
    // createServices() would take that for a script.
    if (!m_engineScript.isEmpty())
        m_engineScript = base.absoluteFilePath(m_engineScript);
    if (!m_gameDir.isEmpty()) {
        // cleanPath() resolves the dots: "../Quenzo" from /opt/q becomes /opt/Quenzo.
        m_gameDir = QDir::cleanPath(base.absoluteFilePath(m_gameDir));
        // The game runs in its own directory, which is also the root the
        // launcher tells an embedded Java runtime by.
        for (const QString& key : {QString::fromLatin1(UPSETTING_ROOT), QStringLiteral("launcher.wd")}) {
            // A value the deployment's own settings give for the key wins over the game directory.
            if (!m_seeds.contains(key))
                m_seeds.insert(key, m_gameDir);
        }
    }
    return true;
}

bool UpdaterHost::makeDataDir()
{
    if (m_dataDir.isEmpty())
        m_dataDir = bv_default_path(QStandardPaths::AppDataLocation) + QStringLiteral("/Brenvo/osmero-updater");
    m_dataDir = QDir(m_deploymentDir).absoluteFilePath(m_dataDir);
    m_folderProblem = FolderProblem::make(m_dataDir);
    if (!m_folderProblem.isNull()) {
        m_error = m_folderProblem.text();
        return false;
    }
    // Unlike the two game directory keys, these three replace whatever the deployment's settings
    // say under the same names.
    m_seeds.insert(QString::fromLatin1(UPSETTING_DATALOCATION), m_dataDir);
    m_seeds.insert(QString::fromLatin1(UPSETTING_UPDATER_VERSION), QString::fromLatin1(UPDATER_VERSION));
    m_seeds.insert(QString::fromLatin1(UPSETTING_UPDATER_REVISION), UPDATER_REVISION);
    return true;
}

QString UpdaterHost::logDir() const
{
    return m_dataDir + QStringLiteral("/logs");
}

UpdaterPluginApi* UpdaterHost::api() const
{
    return m_manager ? m_manager->api() : nullptr;
}

void UpdaterHost::createServices(bool fromBackup, IUpdateEngine* engine)
{
    m_manager = new UpdaterPluginsManager;
    UpdaterPluginApi* pluginApi = m_manager->api();

    // The seeds go in here, so readDeployment() and makeDataDir() must have filled them; a later
    // change to m_seeds is not passed on.
    m_settings = new SettingsManager(m_dataDir + QStringLiteral("/settings.ini"), m_seeds);
    if (fromBackup) {
        if (!m_settings->restoreBackup())
            BV_LOG(4, QStringLiteral("No backup configuration to restore"));
        m_settings->setValue(QStringLiteral("configuration_loaded_from_backup"), true, false);
    }
    // Connected only after the restore, so that the signals of the changes above do not reach the
    // plug-in API.
    connect(m_settings, &ISettingsManager::settingChanged, pluginApi, &UpdaterPluginApi::settingChanged);
    // Root that keeps its rights in a game of another user's starts none of
    // that user's code with them: the launcher gives the game its owner's.
    if (m_rights.isRoot() && m_rights.knowsGameOwner() && m_rights.gameOwner() != 0)
        m_settings->setValue(QString::fromLatin1(UPSETTING_GAME_USER_ID), uint(m_rights.gameOwner()), false);
    // An engine passed in leaves m_startsEngine false, so loadPlugins() does not start it and the
    // caller has to.
    if (engine) {
        m_engine = engine;
    } else if (!m_engineScript.isEmpty()) {
        auto* scripted = new ScriptedUpdateEngine;
        // A script that does not load is only logged; its engine is still registered and started.
        if (!scripted->load(m_engineScript))
            BV_LOG(5, QStringLiteral("Engine script %1: %2").arg(m_engineScript, scripted->errorString()));
        m_engine = scripted;
        m_startsEngine = true;
    } else {
        m_engine = new OsmeroUpdateEngine(pluginApi, m_updateCenter, m_project, m_gameDir, m_rights);
        m_startsEngine = true;
    }
    m_options = new OptionsDialog;
    m_network = new NetworkManager(m_dataDir);

    pluginApi->addObject(m_settings);
    pluginApi->addObject(new SystemInfo);
    pluginApi->addObject(m_network);
    pluginApi->addObject(m_options);
    pluginApi->addObject(m_engine);
}

bool UpdaterHost::loadPlugins()
{
    m_manager->setPluginPath(m_pluginsDir);
    const bool complete = m_manager->loadPlugins(true);
    // Only a complete pass may replace the backup; otherwise settings that fail to load a plug-in
    // would overwrite the last good ones.
    if (complete)
        m_settings->saveBackup();
    // Started after the plug-ins are loaded, and also when the pass was incomplete.
    if (m_startsEngine)
        m_engine->start();
    return complete;
}

void UpdaterHost::stopEngine()
{
    // The cast gives null before createServices() and for another kind of engine, and then nothing
    // happens. main() calls this before it destroys the host, whose destructor calls it again, so
    // stop() has to bear a second call.
    if (auto* engine = qobject_cast<OsmeroUpdateEngine*>(m_engine))
        engine->stop();
}

} // namespace updater
} // namespace bvo
