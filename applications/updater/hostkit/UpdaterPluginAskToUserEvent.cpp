/*
 * Carries a question for the user together with the initial answer, which the poster of the event
 * chooses.
 */
#include <bvo/updater/UpdaterPluginAskToUserEvent.h>

namespace bvo {
namespace updater {

UpdaterPluginAskToUserEvent::UpdaterPluginAskToUserEvent(const QString& message, bool userAccepted)
    : UpdaterPluginEvent(AskToUser), m_message(message), m_userAccepted(userAccepted)
{
}

} // namespace updater
} // namespace bvo
