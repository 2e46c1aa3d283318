#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QMetaType>
#include <QSharedPointer>

namespace bvo {
namespace updater {

// A message between the host, the framework and the plug-ins. Posted with
// UpdaterPluginApi::postEvent, it reaches every loaded plug-in in load
// order; acceptance by one handler does not stop the others and is never
// cleared.
class HOSTKIT_EXPORT UpdaterPluginEvent
{
public:
    enum EventType : qint32 {
        Error = 1,
        HostEvent = 3,            // sent by the host only, no payload
        AllGameInstanceClose = 4,
        CustomUrlClicked = 5,
        AskToUser = 6,
        AllPluginsLoaded = 7,
    };

    explicit UpdaterPluginEvent(EventType type);
    virtual ~UpdaterPluginEvent();

    EventType type() const { return m_type; }
    bool accepted() const { return m_accepted; }
    void accept() { m_accepted = true; }

private:
    const EventType m_type;
    bool m_accepted = false;
};

// Events travel only in this form.
typedef QSharedPointer<UpdaterPluginEvent> UpdaterPluginEventPtr;

} // namespace updater
} // namespace bvo

Q_DECLARE_METATYPE(bvo::updater::UpdaterPluginEvent*)
Q_DECLARE_METATYPE(bvo::updater::UpdaterPluginEventPtr)
