/*
 * Writes a deployment file, then takes a new host through configuration, service creation and
 * plug-in loading, in that order. The accessors give null until load() has created the host.
 */
#include "TestHost.h"

#include "ScriptedUpdateEngine.h"
#include "UpdaterHost.h"

#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

using bvo::updater::UpdaterHost;

TestHost::TestHost(const QVariantMap& settings, const QVariantMap& deployment)
    : m_settings(settings), m_deployment(deployment)
{
}

// The host is declared last and so destroyed first, while the plug-in and data directories still
// exist.
TestHost::~TestHost() = default;

QString TestHost::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

bool TestHost::load()
{
    // A JSON object is a deployment document too.
    QVariantMap deployment = m_deployment;
    // Inserted last, these three entries replace any of the same name in the caller's deployment.
    deployment.insert(QStringLiteral("plugins_dir"), m_plugins.path());
    deployment.insert(QStringLiteral("data_dir"), dataDir());
    deployment.insert(QStringLiteral("settings"), m_settings);
    const QString file = m_dir.filePath(QStringLiteral("osmero-updater.deploy"));
    if (!writeFile(file, QJsonDocument(QJsonObject::fromVariantMap(deployment)).toJson()))
        return false;
    m_host.reset(new UpdaterHost);
    // After a failure here the host stays set, so host() is not null although load() returned
    // false.
    if (!m_host->configure(file)) {
        qWarning("%s", qPrintable(m_host->errorString()));
        return false;
    }
    // Only the presence of the key counts, not its value.
    const bool realEngine = deployment.contains(QStringLiteral("update_center"));
    m_host->createServices(false, realEngine ? nullptr : new bvo::updater::ScriptedUpdateEngine);
    return m_host->loadPlugins();
}

bvo::updater::UpdaterPluginApi* TestHost::api() const
{
    return m_host ? m_host->api() : nullptr;
}

bvo::updater::ScriptedUpdateEngine* TestHost::engine() const
{
    return m_host ? qobject_cast<bvo::updater::ScriptedUpdateEngine*>(m_host->engine()) : nullptr;
}
