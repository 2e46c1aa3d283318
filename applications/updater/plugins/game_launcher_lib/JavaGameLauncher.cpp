/*
 * Builds a Java command line from the settings and starts it through startCommand(). Paths are
 * first made relative to the working directory, then jars from the listed folders join the class
 * path, and the options are filtered by what the runtime supports. Each way out with false posts
 * an error for the player.
 */
#include "JavaGameLauncher.h"

#include "RelativePath.h"

#include <bvo/osmero/utils/JavaVersionDetection.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Logger.h>

#include <QDir>

namespace bvo {
namespace updater {

bool JavaGameLauncher::doLaunchGame()
{
    const auto setting = [this](const char* key) { return api->getSetting(QLatin1String(key), QVariant()); };
    const QString javaPath = setting("launcher.java.javapath").toString();
    QStringList options = setting("launcher.java.options").toStringList();
    const QString entry = setting("launcher.java.entry").toString();
    QStringList classPath = setting("launcher.java.classpath").toStringList();
    QStringList libraryPath = setting("launcher.java.library_path").toStringList();
    const QString workingDirectory = setting("launcher.wd").toString();
    // The runtime starts in the working directory, so relative entries resolve there: with
    // "/opt/quenzo" as that directory, "/opt/quenzo/lib/a.jar" becomes "lib/a.jar".
    for (QString& path : classPath)
        relativePath(path, workingDirectory);
    for (QString& path : libraryPath)
        relativePath(path, workingDirectory);

    if (javaPath.isEmpty()) {
        postError(tr("Java is not correctly setup."));
        return false;
    }
    // Archives found here come after the configured class path. Java takes a class from the first
    // entry that has it, so the configured entries win.
    for (const QString& directory : setting("launcher.java.classpath_dirs").toStringList()) {
        const QDir dir(directory);
        for (const QString& name : dir.entryList({QStringLiteral("*.jar"), QStringLiteral("*.zip")}))
            classPath.append(relativePath_cpy(dir.filePath(name), workingDirectory));
    }
    // A runtime in the game is the game's code: probed with the game's
    // rights, or not at all when they are not known (nothing starts then).
    const GameRights rights = gameRights();
    if (rights.isValid())
        options = bvo::osmero::JavaVersionDetection::filterOutUnsupportedOptions(javaPath, options, rights.starter());

    // The order matters to Java: what stands before the entry class is for the runtime, what
    // follows it is passed to the game. An option placed after it would no longer reach the
    // runtime.
    QStringList arguments = options;
    arguments << QStringLiteral("-cp") << classPath.join(QLatin1Char(':'));
    if (!libraryPath.isEmpty())
        arguments << QStringLiteral("-Djava.library.path=") + libraryPath.join(QLatin1Char(':'));
    arguments << entry << setting("launcher.options").toStringList();

    const QString joined = arguments.join(QLatin1Char(' '));
    logGameOutput(QStringLiteral("Launch %1 %2       [in %3]").arg(javaPath, joined, workingDirectory).toUtf8(), 3);
    if (!startCommand(javaPath, arguments, workingDirectory, QProcessEnvironment::systemEnvironment())) {
        BV_LOG(5, QStringLiteral("Can not start java process %1 %2").arg(javaPath, joined));
        postError(tr("Unable to launch java application %1").arg(entry));
        return false;
    }
    return true;
}

} // namespace updater
} // namespace bvo
