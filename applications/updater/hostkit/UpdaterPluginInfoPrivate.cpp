/*
 * Turns a plug-in descriptor into a running plug-in object. read() must succeed first, since it
 * supplies the name and directory that libraryPath() joins; resolveDependencies() then needs the
 * complete descriptor list, because it links in both directions. loadPlugin() takes the object
 * from the library and sets plugin and loaded together, after initialization has succeeded. Its
 * failures go through discardPlugin(), except when the instance belongs to another plug-in.
 */
#include "UpdaterPluginInfoPrivate.h"

#include <bvo/updater/UpdaterPlugin.h>

#include <vornik/ICISettings.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>

#include <QFileInfo>

#include <algorithm>

namespace bvo {
namespace updater {

UpdaterPluginInfoPrivate::UpdaterPluginInfoPrivate(UpdaterPluginInfo* owner) : q(owner) {}

UpdaterPluginInfoPrivate::~UpdaterPluginInfoPrivate()
{
    // The library stays loaded: code of it may still run in queued calls.
    loaded = false;
    // The flag is already false here, so API broadcasts made from the plug-in's destructor pass it
    // by.
    delete plugin;
}

QString UpdaterPluginInfoPrivate::libraryPath() const
{
    // Directory "/opt/plugins" and name "news" give "/opt/plugins/libnews.so"; the descriptor's
    // own file name plays no part.
    return QStringLiteral("%1/lib%2.so").arg(directory, name);
}

bool UpdaterPluginInfoPrivate::read(const QString& path)
{
    ICISettings descriptor(path);
    if (descriptor.hasError() || !descriptor.evaluate()) {
        BV_LOG(5, descriptor.errorString());
        return false;
    }
    if (!descriptor.contains(QStringLiteral("name")))
        return false;
    name = descriptor.value(QStringLiteral("name")).toString();
    // The name becomes part of a library path: it must stay one plain name.
    const PathGate::Rule rule = PathGate::checkName(name);
    if (rule != PathGate::Accepted) {
        BV_LOG(5, QStringLiteral("Invalid plugin name '%1' in %2: %3").arg(name, path, PathGate::ruleText(rule)));
        return false;
    }
    directory = QFileInfo(path).absolutePath();
    autoload = descriptor.value(QStringLiteral("autoload"), true).toBool();
    depends = descriptor.value(QStringLiteral("depends")).toStringList();
    requiredBy = descriptor.value(QStringLiteral("required_by")).toStringList();
    replaces = descriptor.value(QStringLiteral("replace")).toStringList();
    mandatory = descriptor.value(QStringLiteral("mandatory"), false).toBool();
    data = descriptor.value(QStringLiteral("data"));
    needGUI = descriptor.value(QStringLiteral("needGUI"), false).toBool();
    return true;
}

bool UpdaterPluginInfoPrivate::resolveDependencies(const QList<UpdaterPluginInfo*>& infos)
{
    dependencies.clear();
    for (const QString& dependency : qAsConst(depends)) {
        BV_LOG(3, QStringLiteral("Plugin %1 depends on %2").arg(name, dependency));
        bool found = false;
        for (UpdaterPluginInfo* info : infos) {
            if (info->d->name == dependency) {
                dependencies.insert(info, true);
                found = true;
            }
            // A replacement counts as found too: when "depends" names "net", a descriptor "net2"
            // that replaces "net" is linked softly, so it affects the order but does not block
            // loading.
            if (info->d->replaces.contains(dependency)) {
                BV_LOG(2, QStringLiteral("\t=> Plugin %1 depends on %2").arg(name, info->d->name));
                dependencies.insert(info, false);
                found = true;
            }
        }
        if (!found) {
            BV_LOG(4, QStringLiteral("Plugin %1 not found").arg(dependency));
            return false;
        }
    }
    for (UpdaterPluginInfo* info : infos) {
        const bool named = requiredBy.contains(info->d->name)
            || std::any_of(info->d->replaces.cbegin(), info->d->replaces.cend(),
                           [this](const QString& replaced) { return requiredBy.contains(replaced); });
        if (!named)
            continue;
        BV_LOG(2, QStringLiteral("Injecting dependency '%1' in '%2'").arg(name, info->d->name));
        // Skipped when either plug-in lists the other in "depends": the soft entry would overwrite
        // a hard one or close a loop between the two.
        if (!info->d->depends.contains(name) && !depends.contains(info->d->name))
            info->d->dependencies.insert(q, false);
    }
    return true;
}

bool UpdaterPluginInfoPrivate::loadPlugin(UpdaterPluginApi* api, const QList<UpdaterPluginInfo*>& infos)
{
    if (loaded)
        return true;
    loader.reset(new QPluginLoader(libraryPath()));
    if (!loader->load())
        BV_LOG(5, loader->errorString());
    // After a failed load instance() is null and so is the cast, so that failure also ends in the
    // branch below.
    UpdaterPlugin* instance = qobject_cast<UpdaterPlugin*>(loader->instance());
    if (!instance) {
        BV_LOG(5, QStringLiteral("Plugin instance is not an UpdaterPlugin"));
        return discardPlugin();
    }
    // Loaders of one library file share one instance. Plug-ins not yet loaded hold null and cannot
    // match.
    const auto owner = std::find_if(infos.cbegin(), infos.cend(),
                                    [instance](const UpdaterPluginInfo* info) { return info->d->plugin == instance; });
    if (owner != infos.cend()) {
        BV_LOG(5, QStringLiteral("Plugin %1 shares its library with plugin %2").arg(name, (*owner)->name()));
        // Unloading would destroy the other plug-in's object with the library.
        loader.reset();
        return false;
    }
    // Data and API are handed over before the init() without arguments, so the plug-in's start-up
    // code can use both.
    instance->m_extraData = data;
    instance->init(api);
    if (!instance->init()) {
        BV_LOG(5, QStringLiteral("Plugin initialization failed"));
        return discardPlugin();
    }
    plugin = instance;
    loaded = true;
    return true;
}

bool UpdaterPluginInfoPrivate::discardPlugin()
{
    delete plugin;
    plugin = nullptr;
    // Unloading destroys the library's instance with it.
    loader->unload();
    loader.reset();
    return false;
}

} // namespace updater
} // namespace bvo
