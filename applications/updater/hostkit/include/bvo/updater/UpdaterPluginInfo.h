#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace bvo {
namespace updater {

class UpdaterPlugin;
class UpdaterPluginInfoPrivate;

// One plug-in descriptor ("*.updaterplugin") and the load state of its
// plug-in. The manager owns every info.
class HOSTKIT_EXPORT UpdaterPluginInfo
{
public:
    UpdaterPluginInfo();
    // Deletes the plug-in object; the library stays loaded.
    ~UpdaterPluginInfo();
    UpdaterPluginInfo(const UpdaterPluginInfo&) = delete;
    UpdaterPluginInfo& operator=(const UpdaterPluginInfo&) = delete;

    QString name() const;
    bool isLoaded() const;
    bool autoLoad() const;
    bool needGUI() const;
    bool isMandatory() const;
    QStringList replacedPlugins() const;
    // The plug-in object while loaded, else null.
    UpdaterPlugin* plugin() const;

private:
    friend class UpdaterPluginsManagerPrivate;
    friend class UpdaterPluginInfoPrivate;
    std::unique_ptr<UpdaterPluginInfoPrivate> d;
};

} // namespace updater
} // namespace bvo
