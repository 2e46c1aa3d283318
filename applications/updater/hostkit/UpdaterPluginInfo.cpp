/*
 * Gives read access to one plug-in's descriptor values and load state, which
 * UpdaterPluginInfoPrivate holds and changes.
 */
#include <bvo/updater/UpdaterPluginInfo.h>

#include <bvo/updater/UpdaterPlugin.h>

#include "UpdaterPluginInfoPrivate.h"

namespace bvo {
namespace updater {

UpdaterPluginInfo::UpdaterPluginInfo() : d(new UpdaterPluginInfoPrivate(this)) {}

UpdaterPluginInfo::~UpdaterPluginInfo() = default;

QString UpdaterPluginInfo::name() const
{
    return d->name;
}

bool UpdaterPluginInfo::isLoaded() const
{
    return d->loaded;
}

bool UpdaterPluginInfo::autoLoad() const
{
    return d->autoload;
}

bool UpdaterPluginInfo::needGUI() const
{
    return d->needGUI;
}

bool UpdaterPluginInfo::isMandatory() const
{
    return d->mandatory;
}

QStringList UpdaterPluginInfo::replacedPlugins() const
{
    return d->replaces;
}

// Null until loading has succeeded. The object stays owned by this descriptor and is deleted with
// it, so callers must not delete it.
UpdaterPlugin* UpdaterPluginInfo::plugin() const
{
    return d->plugin;
}

} // namespace updater
} // namespace bvo
