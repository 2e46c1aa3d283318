#include <bvo/updater/UpdaterPluginsManager.h>

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginInfo.h>

#include "HostkitMetaTypes.h"
#include "UpdaterPluginsManagerPrivate.h"

namespace bvo {
namespace updater {

UpdaterPluginsManager::UpdaterPluginsManager(QObject* parent)
    : QObject(parent), d(new UpdaterPluginsManagerPrivate(this)), m_api(d->api)
{
    registerHostkitMetaTypes();
}

UpdaterPluginsManager::~UpdaterPluginsManager()
{
    // While the plug-ins go they may still call the API, which asks plugins().
    d->unload();
}

void UpdaterPluginsManager::setPluginPath(const QString& directory)
{
    d->readDirectory(directory);
}

QList<UpdaterPluginInfo*> UpdaterPluginsManager::plugins() const
{
    return d->plugins;
}

bool UpdaterPluginsManager::loadPlugins(bool hasGui)
{
    return d->loadPlugins(hasGui);
}

} // namespace updater
} // namespace bvo
