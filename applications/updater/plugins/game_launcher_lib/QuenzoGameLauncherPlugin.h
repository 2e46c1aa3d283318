#pragma once

#include "JavaGameLauncher.h"

namespace bvo {
namespace updater {

// The game launcher plug-in of Quenzo: the Java launcher, whose message for
// a game that ended abnormally names the game and, unless the game runs on
// its own Java runtime, offers another one.
class QuenzoGameLauncherPlugin : public JavaGameLauncher
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    // The configured Java runtime lies inside the folder that holds "root".
    bool useEmbededJava() const;

protected:
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus, bool lastInstance) override;
};

} // namespace updater
} // namespace bvo
