#pragma once

#include <QObject>

namespace bvo {
namespace updater {

// The game launcher plug-in's service. The implementing QObject registers
// itself with UpdaterPluginApi::addObject and carries the signal
// gameLaunched(), emitted for every game process it started; connect to it
// on the object getQObject<IGameLauncher>() gives. The object answers
// qt_metacast for IGameLauncher_iid (what qobject_cast asks).
class IGameLauncher
{
public:
    virtual ~IGameLauncher() = default;

    // Starts the game; false (after posting an error event) when it could not.
    virtual bool launchGame() = 0;
};

} // namespace updater
} // namespace bvo

#define IGameLauncher_iid "com.brenvo.updater.IGameLauncher"
Q_DECLARE_INTERFACE(bvo::updater::IGameLauncher, IGameLauncher_iid)
