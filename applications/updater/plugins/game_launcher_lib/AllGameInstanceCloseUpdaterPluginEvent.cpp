/*
 * Fixes the event's type to AllGameInstanceClose as it hands it to the base class.
 */
#include "AllGameInstanceCloseUpdaterPluginEvent.h"

namespace bvo {
namespace updater {

AllGameInstanceCloseUpdaterPluginEvent::AllGameInstanceCloseUpdaterPluginEvent()
    : UpdaterPluginEvent(AllGameInstanceClose)
{
}

} // namespace updater
} // namespace bvo
