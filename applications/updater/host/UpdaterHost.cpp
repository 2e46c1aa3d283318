#include "UpdaterHost.h"

#include "NetworkManager.h"
#include "OptionsDialog.h"
#include "ScriptedUpdateEngine.h"
#include "SettingsManager.h"
#include "SystemInfo.h"

#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <vornik/ICISettings.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bvo {
namespace updater {

UpdaterHost::UpdaterHost(QObject* parent) : QObject(parent) {}

UpdaterHost::~UpdaterHost()
{
    delete m_manager;
}

bool UpdaterHost::configure(const QString& deploymentFile)
{
    const QDir base = QFileInfo(deploymentFile).absoluteDir();
    if (QFileInfo::exists(deploymentFile)) {
        ICISettings file(deploymentFile);
        if (file.hasError() || !file.evaluate()) {
            m_error = QStringLiteral("%1: %2").arg(deploymentFile, file.errorString());
            return false;
        }
        m_pluginsDir = file.value(QStringLiteral("plugins_dir"), QStringLiteral("plugins")).toString();
        m_dataDir = file.value(QStringLiteral("data_dir")).toString();
        m_engineScript = file.value(QStringLiteral("engine_script")).toString();
        m_seeds = file.value(QStringLiteral("settings")).toMap();
    } else {
        m_pluginsDir = QStringLiteral("plugins");
    }
    if (m_dataDir.isEmpty())
        m_dataDir = bv_default_path(QStandardPaths::AppDataLocation) + QStringLiteral("/Brenvo/osmero-updater");
    m_dataDir = base.absoluteFilePath(m_dataDir);
    m_pluginsDir = base.absoluteFilePath(m_pluginsDir);
    if (!m_engineScript.isEmpty())
        m_engineScript = base.absoluteFilePath(m_engineScript);
    if (!QDir().mkpath(m_dataDir)) {
        m_error = QStringLiteral("cannot create the data directory %1").arg(m_dataDir);
        return false;
    }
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

void UpdaterHost::createServices(bool fromBackup)
{
    m_manager = new UpdaterPluginsManager;
    UpdaterPluginApi* pluginApi = m_manager->api();

    m_settings = new SettingsManager(m_dataDir + QStringLiteral("/settings.ini"), m_seeds);
    if (fromBackup) {
        if (!m_settings->restoreBackup())
            BV_LOG(4, QStringLiteral("No backup configuration to restore"));
        m_settings->setValue(QStringLiteral("configuration_loaded_from_backup"), true, false);
    }
    connect(m_settings, &ISettingsManager::settingChanged, pluginApi, &UpdaterPluginApi::settingChanged);
    m_engine = new ScriptedUpdateEngine;
    if (!m_engineScript.isEmpty() && !m_engine->load(m_engineScript))
        BV_LOG(5, QStringLiteral("Engine script %1: %2").arg(m_engineScript, m_engine->errorString()));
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
    if (complete)
        m_settings->saveBackup();
    if (!m_engineScript.isEmpty())
        m_engine->start();
    return complete;
}

} // namespace updater
} // namespace bvo
