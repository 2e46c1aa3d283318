/*
 * Turns the raw argument array into a deployment path and two flags in one pass of the
 * constructor. It needs no application object, since it reads argv itself and not
 * QCoreApplication's list.
 */
#include "UpdaterCommandLine.h"

namespace bvo {
namespace updater {

UpdaterCommandLine::UpdaterCommandLine(int argc, char** argv, const QString& defaultDeployment)
    : m_deployment(defaultDeployment)
{
    // Starts at 1 to skip the program's name. An argument that matches no branch is passed over
    // without an error, and of several --deployment arguments the last one wins.
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // section() from field 1 keeps later equal signs: --deployment=/a=b.deploy gives
        // /a=b.deploy.
        if (argument.startsWith(QLatin1String("--deployment=")))
            m_deployment = argument.section(QLatin1Char('='), 1);
        else if (argument == QLatin1String("--load-configuration-from-backup"))
            m_fromBackup = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            m_helpAsked = true;
    }
}

QString UpdaterCommandLine::usage()
{
    return QStringLiteral(
        "Usage: osmero-updater [--deployment=FILE] [--load-configuration-from-backup]\n"
        "Opens the game's updater window, which brings the game up to date from its update\n"
        "center and then lets the player start it.\n"
        "\n"
        "Options:\n"
        "  --deployment=FILE                  The deployment to run: \"osmero-updater.deploy\"\n"
        "                                     beside the program when none is named.\n"
        "  --load-configuration-from-backup   Start from the last settings that loaded every\n"
        "                                     plug-in.\n"
        "  -h, --help                         Show this text and start nothing.\n"
        "\n"
        "Exit codes: 0 normal end, 1 the deployment, the data or log folder or a mandatory\n"
        "plug-in failed, 128 + the signal's number after SIGINT or SIGTERM.\n");
}

} // namespace updater
} // namespace bvo
