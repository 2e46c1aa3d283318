#pragma once

#include <bvo/updater/UpdaterPluginEvent.h>

namespace bvo {
namespace updater {

// Type 7: posted by the plug-in manager after each complete load pass.
class HOSTKIT_EXPORT AllPluginsLoadedEventUpdaterPluginEvent : public UpdaterPluginEvent
{
public:
    AllPluginsLoadedEventUpdaterPluginEvent();
};

} // namespace updater
} // namespace bvo
