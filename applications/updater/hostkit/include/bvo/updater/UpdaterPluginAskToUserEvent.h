#pragma once

#include <bvo/updater/UpdaterPluginEvent.h>

#include <QString>

namespace bvo {
namespace updater {

// Type 6: a yes/no question for the user. Posting is synchronous, so the
// poster reads userAccepted() once postEvent has returned.
class HOSTKIT_EXPORT UpdaterPluginAskToUserEvent : public UpdaterPluginEvent
{
public:
    UpdaterPluginAskToUserEvent(const QString& message, bool userAccepted);

    QString message() const { return m_message; }
    bool userAccepted() const { return m_userAccepted; }
    void setUserAccept(bool accepted) { m_userAccepted = accepted; }

private:
    QString m_message;
    bool m_userAccepted;
};

} // namespace updater
} // namespace bvo
