#pragma once

#include <bvo/updater/HostkitExport.h>
#include <bvo/updater/UpdaterPluginEvent.h>

#include <QObject>
#include <QVariant>

namespace bvo {
namespace updater {

class UpdaterPluginApi;

// Root object of an updater plug-in library. A plug-in derives from it,
// declares Q_OBJECT and Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID), and
// Q_INTERFACES nothing: the manager finds it by meta-object cast.
//
// Life: the manager creates it through the library's entry point, copies
// the descriptor's "data" into extraData(), hands over the API object and
// calls init(). Once init() returned true the plug-in receives objectAdded
// for every registered object and updaterEvent for every posted event, in
// load order; the manager deletes it at shut-down.
class HOSTKIT_EXPORT UpdaterPlugin : public QObject
{
    Q_OBJECT

public:
    UpdaterPlugin();
    ~UpdaterPlugin() override;

    // Called by the manager just before the virtual init().
    void init(UpdaterPluginApi* api);
    const QVariant& extraData() const;

    // The plug-in's own start; false makes the manager discard it.
    virtual bool init();
    // An object registered with UpdaterPluginApi::addObject.
    virtual void objectAdded(QObject* object);
    // An event posted with UpdaterPluginApi::postEvent; call accept() on it
    // to tell the poster it was handled.
    virtual void updaterEvent(UpdaterPluginEventPtr event);

protected:
    UpdaterPluginApi* api = nullptr; // not owned; null until the manager hands it over

private:
    friend class UpdaterPluginInfoPrivate;
    QVariant m_extraData;
};

} // namespace updater
} // namespace bvo

// Interface id every updater plug-in library declares with Q_PLUGIN_METADATA.
#define UPDATER_PLUGIN_IID "com.brenvo.updater.UpdaterPlugin/1.0"

Q_DECLARE_METATYPE(bvo::updater::UpdaterPlugin*)
