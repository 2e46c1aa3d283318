#pragma once

#include <bvo/updater/UpdaterPluginEvent.h>

namespace bvo {
namespace updater {

// Type 4: the last game the launcher started has ended normally. When no
// plug-in accepts it, the launcher ends the updater.
class AllGameInstanceCloseUpdaterPluginEvent : public UpdaterPluginEvent
{
public:
    AllGameInstanceCloseUpdaterPluginEvent();
};

} // namespace updater
} // namespace bvo
