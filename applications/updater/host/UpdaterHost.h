#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace bvo {
namespace updater {

class NetworkManager;
class OptionsDialog;
class ScriptedUpdateEngine;
class SettingsManager;
class SystemInfo;
class UpdaterPluginApi;
class UpdaterPluginsManager;

// Everything osmero-updater runs, short of the process-wide parts (crash
// marker, logs) that main() sets up: the deployment, the services, the
// plug-in manager. Tests use it as the host of the plug-ins they check.
//
// The deployment file (read with ICISettings; relative paths in it are
// relative to its folder):
//   plugins_dir = "plugins"                 # where the descriptors are
//   data_dir = "/var/tmp/quenzo"            # default: the user's data
//                                           # folder + "/Brenvo/osmero-updater"
//   engine_script = "engine.json"           # the scripted engine's script
//   settings = { "game_name" = "Quenzo", "ui.icon" = "quenzo.png" }
// The settings seed the deployment layer of the settings manager; the
// permanent ones live in data_dir/"settings.ini".
class UpdaterHost : public QObject
{
    Q_OBJECT

public:
    explicit UpdaterHost(QObject* parent = nullptr);
    // Unloads the plug-ins, then deletes the services.
    ~UpdaterHost() override;

    // Reads the deployment file; false with errorString() when it is
    // unusable. A missing file means every default.
    bool configure(const QString& deploymentFile);
    QString errorString() const { return m_error; }
    QString dataDir() const { return m_dataDir; }
    QString logDir() const;
    QString pluginsDir() const { return m_pluginsDir; }

    // Creates the services and registers them with the plug-in manager.
    // With fromBackup the last configuration that loaded every plug-in
    // replaces the permanent settings, and "configuration_loaded_from_backup"
    // is true for this run.
    void createServices(bool fromBackup);
    // Loads the plug-ins (a complete pass keeps the permanent settings as the
    // last good configuration), then starts the engine when it has a script.
    bool loadPlugins();

    UpdaterPluginsManager* manager() const { return m_manager; }
    UpdaterPluginApi* api() const;
    SettingsManager* settings() const { return m_settings; }
    ScriptedUpdateEngine* engine() const { return m_engine; }
    OptionsDialog* optionsDialog() const { return m_options; }
    NetworkManager* network() const { return m_network; }

private:
    QString m_error;
    QString m_dataDir;
    QString m_pluginsDir;
    QString m_engineScript;
    QVariantMap m_seeds;
    UpdaterPluginsManager* m_manager = nullptr; // owned
    // Owned by the manager's API object once registered.
    SettingsManager* m_settings = nullptr;
    ScriptedUpdateEngine* m_engine = nullptr;
    OptionsDialog* m_options = nullptr;
    NetworkManager* m_network = nullptr;
};

} // namespace updater
} // namespace bvo
