/*
 * Fixes the event type to AllPluginsLoaded, so creating this event takes no arguments.
 */
#include <bvo/updater/AllPluginsLoadedEventUpdaterPluginEvent.h>

namespace bvo {
namespace updater {

AllPluginsLoadedEventUpdaterPluginEvent::AllPluginsLoadedEventUpdaterPluginEvent() : UpdaterPluginEvent(AllPluginsLoaded)
{
}

} // namespace updater
} // namespace bvo
