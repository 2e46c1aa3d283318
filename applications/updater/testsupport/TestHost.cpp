#include "TestHost.h"

#include "ScriptedUpdateEngine.h"
#include "UpdaterHost.h"

#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

using bvo::updater::UpdaterHost;

TestHost::TestHost(const QVariantMap& settings) : m_settings(settings) {}

TestHost::~TestHost() = default;

QString TestHost::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

bool TestHost::load()
{
    // A JSON object is a deployment document too.
    const QVariantMap deployment{{QStringLiteral("plugins_dir"), m_plugins.path()},
                                 {QStringLiteral("data_dir"), dataDir()},
                                 {QStringLiteral("settings"), m_settings}};
    const QString file = m_dir.filePath(QStringLiteral("osmero-updater.deploy"));
    if (!writeFile(file, QJsonDocument(QJsonObject::fromVariantMap(deployment)).toJson()))
        return false;
    m_host.reset(new UpdaterHost);
    if (!m_host->configure(file)) {
        qWarning("%s", qPrintable(m_host->errorString()));
        return false;
    }
    m_host->createServices(false);
    return m_host->loadPlugins();
}

bvo::updater::UpdaterPluginApi* TestHost::api() const
{
    return m_host ? m_host->api() : nullptr;
}

bvo::updater::ScriptedUpdateEngine* TestHost::engine() const
{
    return m_host ? m_host->engine() : nullptr;
}
