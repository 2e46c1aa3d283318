/*
 * Supplies default plugin behaviour: init(UpdaterPluginApi*) stores the API pointer, while init()
 * just reports success and the object and event hooks ignore what they receive.
 */
#include <bvo/updater/UpdaterPlugin.h>

namespace bvo {
namespace updater {

UpdaterPlugin::UpdaterPlugin() : QObject(nullptr) {}

UpdaterPlugin::~UpdaterPlugin() = default;

void UpdaterPlugin::init(UpdaterPluginApi* pluginApi)
{
    api = pluginApi;
}

const QVariant& UpdaterPlugin::extraData() const
{
    return m_extraData;
}

bool UpdaterPlugin::init()
{
    return true;
}

void UpdaterPlugin::objectAdded(QObject*) {}

void UpdaterPlugin::updaterEvent(UpdaterPluginEventPtr) {}

} // namespace updater
} // namespace bvo
