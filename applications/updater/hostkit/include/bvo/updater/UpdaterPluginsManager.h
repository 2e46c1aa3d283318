#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace bvo {
namespace updater {

class UpdaterPluginApi;
class UpdaterPluginInfo;
class UpdaterPluginsManagerPrivate;

// Finds plug-ins by their descriptors, orders them by their dependencies,
// loads them ("%1/lib%2.so": descriptor directory, plug-in name) and hands
// them the API object. The host registers its service objects on api()
// before loadPlugins(). Destroying the manager deletes the plug-in objects,
// last loaded first, then the API object and the services it holds.
class HOSTKIT_EXPORT UpdaterPluginsManager : public QObject
{
    Q_OBJECT

public:
    explicit UpdaterPluginsManager(QObject* parent = nullptr);
    ~UpdaterPluginsManager() override;

    UpdaterPluginApi* api() const { return m_api; }

    // Reads the descriptors of directory and appends them; may be called
    // again for another directory.
    void setPluginPath(const QString& directory);
    // Descriptors, in load order after a complete pass; entries are null
    // while the manager is being destroyed.
    QList<UpdaterPluginInfo*> plugins() const;

public slots:
    // Selects, orders and loads the plug-ins; true when the pass was complete
    // (then every loaded plug-in got the all-plug-ins-loaded event). Plug-ins
    // that need a user interface are left out when hasGui is false. A
    // mandatory plug-in that fails ends the application with code 1.
    bool loadPlugins(bool hasGui = true);

private:
    std::unique_ptr<UpdaterPluginsManagerPrivate> d;
    UpdaterPluginApi* m_api; // owned by d
};

} // namespace updater
} // namespace bvo
