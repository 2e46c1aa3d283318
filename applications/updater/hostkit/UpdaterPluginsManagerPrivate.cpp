/*
 * Finds plug-in descriptors, chooses which to start, loads them after their dependencies and tears
 * them down in reverse. readDirectory() fills the list that loadPlugins() works on; Ordering
 * carries one pass's choice through selection, visit() and loading. Settings decide the choice,
 * yet the settings manager may itself come from a plug-in, so a pass begun without one starts over
 * as soon as it appears.
 */
#include "UpdaterPluginsManagerPrivate.h"

#include <bvo/updater/AllPluginsLoadedEventUpdaterPluginEvent.h>
#include <bvo/updater/ISettingsManager.h>
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "UpdaterPluginInfoPrivate.h"

#include <vornik/Logger.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

#include <algorithm>
#include <memory>

namespace bvo {
namespace updater {

UpdaterPluginsManagerPrivate::UpdaterPluginsManagerPrivate(UpdaterPluginsManager* manager)
    : api(new UpdaterPluginApi(manager))
{
}

UpdaterPluginsManagerPrivate::~UpdaterPluginsManagerPrivate()
{
    // Does nothing after an earlier unload(): the list is empty and api is null.
    unload();
}

void UpdaterPluginsManagerPrivate::unload()
{
    // Last loaded first; a plug-in that calls the API while it goes finds
    // the entries already gone as null.
    for (int i = plugins.size() - 1; i >= 0; --i) {
        UpdaterPluginInfo* info = plugins.at(i);
        bvLog(3) << "Unloading" << info->name();
        delete info;
        plugins[i] = nullptr;
    }
    plugins.clear();
    // Deleted after the plug-ins, which may still call it from their destructors; it deletes the
    // registered objects that are left.
    delete api;
    api = nullptr;
}

void UpdaterPluginsManagerPrivate::readDirectory(const QString& path)
{
    directory = path;
    QCoreApplication::addLibraryPath(path);
    const QDir dir(path);
    for (const QFileInfo& entry : dir.entryInfoList({QStringLiteral("*.updaterplugin")})) {
        BV_LOG(3, QStringLiteral("Reading %1").arg(entry.fileName()));
        std::unique_ptr<UpdaterPluginInfo> info(new UpdaterPluginInfo);
        if (!info->d->read(entry.absoluteFilePath()))
            continue;
        // A second descriptor of one name would start its library twice.
        if (std::any_of(plugins.cbegin(), plugins.cend(),
                        [&info](const UpdaterPluginInfo* read) { return read->name() == info->name(); })) {
            BV_LOG(5, QStringLiteral("Plugin %1 already read: %2 ignored").arg(info->name(), entry.absoluteFilePath()));
            continue;
        }
        plugins.append(info.release());
    }
    // Resolved in list order: an injection into a descriptor read later is
    // undone by that descriptor's own resolution.
    for (UpdaterPluginInfo* info : qAsConst(plugins))
        info->d->resolveDependencies(plugins);
    if (plugins.isEmpty())
        bvLog(4) << "NO PLUGIN";
}

// Without a settings manager every descriptor is selected, whatever its autoload and needGUI
// flags. Take "log", "settings" and "news" without dependencies, where "settings" registers the
// manager: the first pass loads "log" and "settings", then starts over, and only then is "news"
// judged by the settings. Plug-ins already loaded stay selected.
bool UpdaterPluginsManagerPrivate::loadPlugins(bool hasGui)
{
    const bool hadSettings = api->getObject<ISettingsManager>() != nullptr;
    Ordering ordering;
    ordering.disabled = api->getSetting(QStringLiteral("plugins.disable")).toStringList();
    ordering.enabled = api->getSetting(QStringLiteral("plugins.enable")).toStringList();

    QList<UpdaterPluginInfo*> selected;
    for (UpdaterPluginInfo* info : qAsConst(plugins)) {
        bool select = !hadSettings || info->isLoaded();
        if (!select) {
            // Disabling wins over enabling: a name in both lists is left out here. A plug-in with
            // autoload off needs its name in "plugins.enable".
            const bool excluded = ordering.disabled.contains(info->name()) || (info->needGUI() && !hasGui);
            select = !excluded && (info->autoLoad() || ordering.enabled.contains(info->name()));
        }
        if (!select)
            continue;
        selected.append(info);
        for (const QString& replaced : info->replacedPlugins()) {
            BV_LOG(4, QStringLiteral("Plugin %1 replace %2").arg(info->name(), replaced));
            for (const UpdaterPluginInfo* other : qAsConst(plugins)) {
                if (other->name() == replaced)
                    ordering.disabled.append(replaced);
            }
        }
    }

    for (UpdaterPluginInfo* info : qAsConst(selected)) {
        // Checked again because the selection loop adds replaced names to the disabled list,
        // possibly after the replaced plug-in was selected.
        if (!ordering.disabled.contains(info->name()))
            visit(info, ordering);
    }

    for (UpdaterPluginInfo* info : qAsConst(ordering.ordered)) {
        if (info->isLoaded())
            continue;
        BV_LOG(3, QStringLiteral("Loading plugin %1").arg(info->name()));
        bool missing = false;
        for (auto it = info->d->dependencies.cbegin(); it != info->d->dependencies.cend(); ++it) {
            // Only hard links block loading; soft ones matter for the order alone.
            if (it.value() && !it.key()->isLoaded()) {
                BV_LOG(5, QStringLiteral("Plugin %1 can not be loaded because the dependence %2 is not loaded")
                              .arg(info->name(), it.key()->name()));
                missing = true;
            }
        }
        if (missing)
            continue;
        if (!info->d->loadPlugin(api, plugins)) {
            BV_LOG(4, QStringLiteral("Plugin %1 not loaded").arg(info->name()));
            if (!info->isMandatory())
                continue;
            failMandatory(info);
            return false;
        }
        // A settings manager just arrived: select again under its rules.
        if (!hadSettings && api->getObject<ISettingsManager>())
            return loadPlugins(hasGui);
    }

    // The pass ends here without reordering the list or posting the event; plug-ins already loaded
    // remain loaded.
    if (selected.size() != ordering.ordered.size())
        return false;
    QList<UpdaterPluginInfo*> reordered = ordering.ordered;
    // Descriptors outside the order go to the end, so unload() still deletes them.
    for (UpdaterPluginInfo* info : qAsConst(plugins)) {
        if (!reordered.contains(info))
            reordered.append(info);
    }
    plugins = reordered;
    api->postEvent(new AllPluginsLoadedEventUpdaterPluginEvent);
    return true;
}

// Walks depth first and appends a plug-in after its dependencies. Marking it visited before the
// descent ends loops: if auto-loaded "news" and "net" depend hard on each other, visiting "news"
// gives the order "net", "news". loadPlugins() then refuses "net" because "news" is not loaded
// yet, and "news" because "net" is not. Dependencies unrelated to each other follow address order,
// which may differ between runs.
void UpdaterPluginsManagerPrivate::visit(UpdaterPluginInfo* info, Ordering& ordering) const
{
    if (ordering.visited.contains(info))
        return;
    ordering.visited.append(info);
    for (auto it = info->d->dependencies.cbegin(); it != info->d->dependencies.cend(); ++it) {
        UpdaterPluginInfo* dependency = it.key();
        if (it.value() && ordering.disabled.contains(dependency->name()))
            continue;
        if (dependency->autoLoad() || ordering.enabled.contains(dependency->name()))
            visit(dependency, ordering);
    }
    ordering.ordered.append(info);
}

void UpdaterPluginsManagerPrivate::failMandatory(const UpdaterPluginInfo* info) const
{
    BV_LOG(5, QStringLiteral("Required plugin error : plugin %1 isn't loaded. ").arg(info->name()));
    const bool fromBackup = api->getSetting(QStringLiteral("configuration_loaded_from_backup"), false).toBool();
    // A configuration that already came from the backup is not retried, which could restart
    // forever; developer mode skips the restart too.
    if (!fromBackup && !api->getSetting(QStringLiteral("dev_mode"), false).toBool()) {
        bv_restart_updater({QStringLiteral("--load-configuration-from-backup")});
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("QObject", "Error mandatory plugin !"),
                        QCoreApplication::translate("QObject",
                                                    "The application has encountered a problem loading plugin %1. \n "
                                                    "Restart the updater and contact support if the problem persists.")
                            .arg(info->name()),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    }
    // exit() only asks the event loop to stop and then returns, so loadPlugins() still has to
    // return false itself.
    QCoreApplication::exit(1);
}

} // namespace updater
} // namespace bvo
