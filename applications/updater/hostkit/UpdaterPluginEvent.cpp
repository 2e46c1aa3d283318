/*
 * Base of the plug-in events; the type given at construction identifies the kind.
 */
#include <bvo/updater/UpdaterPluginEvent.h>

namespace bvo {
namespace updater {

UpdaterPluginEvent::UpdaterPluginEvent(EventType type) : m_type(type) {}

UpdaterPluginEvent::~UpdaterPluginEvent() = default;

} // namespace updater
} // namespace bvo
