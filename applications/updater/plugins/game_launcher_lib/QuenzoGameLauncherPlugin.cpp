#include "QuenzoGameLauncherPlugin.h"

#include "RelativePath.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QFileInfo>

namespace bvo {
namespace updater {

bool QuenzoGameLauncherPlugin::useEmbededJava() const
{
    const QString javaPath = api->getSetting(QStringLiteral("launcher.java.javapath"), QString()).toString();
    const QString root = api->getSetting(QStringLiteral("root"), QString()).toString();
    return !javaPath.isEmpty() && !root.isEmpty() && isInsideDirectory(javaPath, QFileInfo(root).canonicalPath());
}

void QuenzoGameLauncherPlugin::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus, bool lastInstance)
{
    if (exitCode == 0 && exitStatus == QProcess::NormalExit) {
        JavaGameLauncher::onProcessFinished(exitCode, exitStatus, lastInstance);
        return;
    }
    QString message =
        tr("%1 did not exit correctly.").arg(api->getSetting(QStringLiteral("game_name"), QString()).toString());
    if (!useEmbededJava()) {
        message += QLatin1Char(' ')
                   + tr("If the issue persists, you can <a "
                        "href='bvo://set-setting?k=launcher.java.force_embedded_version&v=1'>click here to download "
                        "another version of java</a> (50MB)");
    }
    postError(message, exitCode);
}

} // namespace updater
} // namespace bvo
