/*
 * Replaces the general message for a game that ended abnormally with one that names the game and
 * may offer another Java runtime. A normal end goes on to the inherited handling, which can close
 * the updater; an abnormal one does not, or the player would get two errors.
 */
#include "QuenzoGameLauncherPlugin.h"

#include "RelativePath.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QFileInfo>

namespace bvo {
namespace updater {

// With "root" at "/opt/quenzo/game" the folder checked is "/opt/quenzo", so
// "/opt/quenzo/jre/bin/java" counts as embedded. If either setting is empty or either path does
// not exist, the answer is false.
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
    QString text =
        tr("%1 did not exit correctly.").arg(api->getSetting(QStringLiteral("game_name"), QString()).toString());
    // The box shows the HTML, with the link the player clicks; the plain
    // text says the same without markup, for the log and other plug-ins.
    QString html = text.toHtmlEscaped();
    if (!useEmbededJava()) {
        const QString offer = tr("If the issue persists, you can %1 (50MB)");
        const QString link = tr("click here to download another version of java");
        text += QLatin1Char(' ') + offer.arg(link);
        html += QLatin1Char(' ')
                + offer.toHtmlEscaped().arg(
                    QStringLiteral("<a href='bvo://set-setting?k=launcher.java.force_embedded_version&v=1'>%1</a>")
                        .arg(link.toHtmlEscaped()));
    }
    postError(text, html, exitCode);
}

} // namespace updater
} // namespace bvo
