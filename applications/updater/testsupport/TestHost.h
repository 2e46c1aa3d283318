#pragma once

#include "PluginDirectory.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace bvo {
namespace updater {
class ScriptedUpdateEngine;
class UpdaterHost;
class UpdaterPluginApi;
} // namespace updater
} // namespace bvo

// The updater host inside a test: the services osmero-updater registers
// (settings, system information, network, options dialog, scripted engine)
// and the plug-ins of a private directory, with a private data folder.
//
//   TestHost host({{"game_name", "Quenzo"}});
//   host.plugins().addPlugin("quenzointerface", "", mainWindowLibraryPath);
//   QVERIFY(host.load());
//   QVERIFY(host.engine()->setScript(R"({"steps":[{"state":"Updating"}]})"));
//   host.engine()->step();      // one state at a time, or start() to play all
//
// A deployment that names an update center ("update_center", "project",
// "game_dir") gets the real engine instead, started once the plug-ins are
// loaded; engine() is then null.
class TestHost
{
public:
    // settings seed the deployment layer of the settings manager; deployment
    // adds keys to the deployment file.
    explicit TestHost(const QVariantMap& settings = QVariantMap(), const QVariantMap& deployment = QVariantMap());
    // Unloads the plug-ins, then deletes the services.
    ~TestHost();

    PluginDirectory& plugins() { return m_plugins; }
    QString dataDir() const;

    // Creates the services and loads the plug-ins as osmero-updater does;
    // the result of the load pass (false also when the host could not be
    // configured).
    bool load();

    bvo::updater::UpdaterHost* host() const { return m_host.get(); }
    bvo::updater::UpdaterPluginApi* api() const;
    bvo::updater::ScriptedUpdateEngine* engine() const;

private:
    PluginDirectory m_plugins;
    QTemporaryDir m_dir;
    QVariantMap m_settings;
    QVariantMap m_deployment;
    std::unique_ptr<bvo::updater::UpdaterHost> m_host;
};
