#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace bvo {
namespace updater {

class UpdaterPluginApi;
class UpdaterPluginInfo;
class UpdaterPluginsManager;

class UpdaterPluginsManagerPrivate
{
public:
    explicit UpdaterPluginsManagerPrivate(UpdaterPluginsManager* manager);
    ~UpdaterPluginsManagerPrivate();

    void readDirectory(const QString& path);
    // Deletes the plug-in objects, last loaded first, then the API object.
    void unload();
    bool loadPlugins(bool hasGui);

    // Descriptors; in load order after a complete pass. Owned.
    QList<UpdaterPluginInfo*> plugins;
    QString directory;
    UpdaterPluginApi* api; // owned

private:
    struct Ordering
    {
        QStringList disabled;
        QStringList enabled;
        QList<UpdaterPluginInfo*> visited;
        QList<UpdaterPluginInfo*> ordered;
    };
    // Appends info after the dependencies it pulls in.
    void visit(UpdaterPluginInfo* info, Ordering& ordering) const;
    // Restart with the backup configuration once, else tell the user; the
    // application ends with code 1 either way.
    void failMandatory(const UpdaterPluginInfo* info) const;
};

} // namespace updater
} // namespace bvo
