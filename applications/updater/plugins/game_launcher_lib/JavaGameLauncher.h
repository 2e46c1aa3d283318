#pragma once

#include "GameLauncherBase.h"

namespace bvo {
namespace updater {

// Launches the game as a Java program built from the "launcher.java."
// settings: runtime options the runtime accepts, class path, native library
// path, entry class and game options.
class JavaGameLauncher : public GameLauncherBase
{
    Q_OBJECT

protected:
    bool doLaunchGame() override;
};

} // namespace updater
} // namespace bvo
