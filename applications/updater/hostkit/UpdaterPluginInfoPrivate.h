#pragma once

#include <bvo/updater/UpdaterPluginInfo.h>

#include <QMap>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace bvo {
namespace updater {

class UpdaterPlugin;
class UpdaterPluginApi;

class UpdaterPluginInfoPrivate
{
public:
    explicit UpdaterPluginInfoPrivate(UpdaterPluginInfo* q);
    ~UpdaterPluginInfoPrivate();

    // Reads the descriptor; false (said why at level 5, or silently without
    // "name") when it is unusable.
    bool read(const QString& path);
    // Fills this plug-in's dependency map from the whole descriptor list and
    // injects it into the plug-ins that name it in "required_by". False when
    // a dependency matches no descriptor.
    bool resolveDependencies(const QList<UpdaterPluginInfo*>& infos);
    // Loads the library and starts the plug-in; true when it is loaded.
    // Refuses a library whose instance another of `infos` already owns (the
    // same file reached through a link): one object is started and deleted
    // once.
    bool loadPlugin(UpdaterPluginApi* api, const QList<UpdaterPluginInfo*>& infos);

    // The library file beside the descriptor.
    QString libraryPath() const;

    QString name;
    QString directory;
    UpdaterPlugin* plugin = nullptr; // owned while loaded
    std::unique_ptr<QPluginLoader> loader;
    QStringList depends;
    QStringList requiredBy;
    QStringList replaces;
    // true: named in "depends" (hard); false: stands in through "replace" or
    // injected through "required_by" (soft). Ordered by descriptor identity.
    QMap<UpdaterPluginInfo*, bool> dependencies;
    QVariant data;
    bool loaded = false;
    bool autoload = true;
    bool mandatory = false;
    bool needGUI = false;
    UpdaterPluginInfo* const q;

private:
    bool discardPlugin();
};

} // namespace updater
} // namespace bvo
