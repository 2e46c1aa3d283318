#pragma once

#include "FolderProblem.h"

#include <bvo/osmero/RunRights.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace bvo {
namespace updater {

class IUpdateEngine;
class NetworkManager;
class OptionsDialog;
class SettingsManager;
class SystemInfo;
class UpdaterPluginApi;
class UpdaterPluginsManager;

// Everything osmero-updater runs, short of the process-wide parts (crash
// marker, logs, signals) that main() sets up: the deployment, the services,
// the engine, the plug-in manager. Tests use it as the host of the plug-ins
// they check.
//
// The deployment file (read with ICISettings; relative paths in it are
// relative to its folder):
//   update_center = "https://updates.example/quenzo/"   # the engine's center,
//   project = "quenzo"                      # the game's project name there,
//   game_dir = "../Quenzo"                  # and where the game is installed
//   plugins_dir = "plugins"                 # where the descriptors are
//   data_dir = "/var/tmp/quenzo"            # default: the user's data
//                                           # folder + "/Brenvo/osmero-updater"
//   engine_script = "engine.json"           # a scripted engine instead (tests)
//   settings = { "game_name" = "Quenzo", "ui.icon" = "quenzo.png" }
// The first three go together; without them the engine fails at its start.
// The settings seed the deployment layer of the settings manager, beneath
// "root" and "launcher.wd" (the game directory, unless the settings name
// them); the permanent ones live in data_dir/"settings.ini".
class UpdaterHost : public QObject
{
    Q_OBJECT

public:
    explicit UpdaterHost(QObject* parent = nullptr);
    // Stops the engine, unloads the plug-ins, then deletes the services.
    ~UpdaterHost() override;

    // Reads the deployment file and makes the data directory; false with
    // errorString() when either is unusable. A missing file means every
    // default.
    bool configure(const QString& deploymentFile) { return readDeployment(deploymentFile) && makeDataDir(); }
    // The first half of configure(): reads the file, makes nothing.
    bool readDeployment(const QString& deploymentFile);
    // The second half: makes the data directory, by default in the user's
    // own data folder, so that a run that takes another user's rights
    // first finds that user's; false when it can not be made or written
    // (folderProblem() then says why, in the player's words).
    bool makeDataDir();
    QString errorString() const { return m_error; }
    FolderProblem folderProblem() const { return m_folderProblem; }
    QString dataDir() const { return m_dataDir; }
    QString logDir() const;
    QString pluginsDir() const { return m_pluginsDir; }
    QUrl updateCenter() const { return m_updateCenter; }
    QString project() const { return m_project; }
    QString gameDir() const { return m_gameDir; }
    // Whose rights the run has and whose game it is, as decided at the
    // start (RunRights::takeForGame of gameDir()); the process's own until
    // set. The deployment's engine runs with it, and the games with the
    // rights of the game's owner where root kept its own (the run setting
    // "GAME_USER_ID" that createServices() sets).
    void setRunRights(const osmero::RunRights& rights) { m_rights = rights; }

    // Creates the services and registers them with the plug-in manager.
    // With fromBackup the last configuration that loaded every plug-in
    // replaces the permanent settings, and "configuration_loaded_from_backup"
    // is true for this run. The engine is `engine` when given (the host
    // takes it), else the deployment's.
    void createServices(bool fromBackup, IUpdateEngine* engine = nullptr);
    // Loads the plug-ins (a complete pass keeps the permanent settings as the
    // last good configuration), then starts the deployment's engine.
    bool loadPlugins();
    // Stops the engine, waiting a bounded time for it; the plug-ins stay.
    void stopEngine();

    UpdaterPluginsManager* manager() const { return m_manager; }
    UpdaterPluginApi* api() const;
    SettingsManager* settings() const { return m_settings; }
    IUpdateEngine* engine() const { return m_engine; }
    OptionsDialog* optionsDialog() const { return m_options; }
    NetworkManager* network() const { return m_network; }

private:
    QString m_error;
    QString m_deploymentDir;
    FolderProblem m_folderProblem;
    QString m_dataDir;
    QString m_pluginsDir;
    QString m_engineScript;
    QUrl m_updateCenter;
    QString m_project;
    QString m_gameDir;
    osmero::RunRights m_rights;
    QVariantMap m_seeds;
    bool m_startsEngine = false;
    UpdaterPluginsManager* m_manager = nullptr; // owned
    // Owned by the manager's API object once registered.
    SettingsManager* m_settings = nullptr;
    IUpdateEngine* m_engine = nullptr;
    OptionsDialog* m_options = nullptr;
    NetworkManager* m_network = nullptr;
};

} // namespace updater
} // namespace bvo
