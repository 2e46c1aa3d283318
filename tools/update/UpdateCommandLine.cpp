#include "UpdateCommandLine.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/PathGate.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateCommandLine::UpdateCommandLine()
    : m_center(QStringLiteral("center"), QStringLiteral("Root URL of the update center."), QStringLiteral("url"))
    , m_project(QStringLiteral("project"), QStringLiteral("Name of the project."), QStringLiteral("name"))
    , m_check(QStringLiteral("check"),
              QStringLiteral("Only tell whether an update is needed: a newer version, or the project's "
                             "check script asks for one (exit code 10). Changes nothing on disk."))
    , m_log(QStringLiteral("log"), QStringLiteral("File that receives every log line of the engine (appended)."),
            QStringLiteral("file"))
    , m_verbose(QStringLiteral("verbose"),
                QStringLiteral("Show the engine's warnings and errors that a user can act on, as they come."))
{
    m_parser.setApplicationDescription(QStringLiteral(
        "Installs a game from an update center into a missing or empty DIRECTORY, or brings the\n"
        "project installed there to the center's next final version: the first one in the\n"
        "center's list that is newer than the installed version.\n"
        "\n"
        "Exit codes: 0 done or up to date, 1 failed, 2 bad usage or refused directory,\n"
        "10 --check found an update, 130 interrupted."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions({m_center, m_project, m_check, m_log, m_verbose});
    m_parser.addPositionalArgument(QStringLiteral("directory"), QStringLiteral("Directory of the game."));
}

bool UpdateCommandLine::parse(const QStringList& arguments)
{
    if (!m_parser.parse(arguments))
        return refuse(m_parser.errorText());
    return true;
}

bool UpdateCommandLine::isHelpAsked() const
{
    return m_parser.isSet(QStringLiteral("help"));
}

bool UpdateCommandLine::isVersionAsked() const
{
    return m_parser.isSet(QStringLiteral("version"));
}

QString UpdateCommandLine::helpText() const
{
    return m_parser.helpText();
}

void UpdateCommandLine::showVersion()
{
    m_parser.showVersion();
}

bool UpdateCommandLine::check()
{
    if (!NetworkAccessManager::isWebUrl(center()))
        return refuse(QStringLiteral("--center needs an http or https URL"));
    if (!m_parser.isSet(m_project))
        return refuse(QStringLiteral("--project is missing"));
    const PathGate::Rule nameRule = PathGate::checkName(project());
    if (nameRule != PathGate::Accepted)
        return refuse(QStringLiteral("--project needs a plain name: %1").arg(PathGate::ruleText(nameRule)));
    if (m_parser.positionalArguments().size() != 1)
        return refuse(QStringLiteral("One DIRECTORY is needed"));
    if (hasLogFile() && !QFileInfo(QFileInfo(logFile()).absolutePath()).isDir())
        return refuse(QStringLiteral("--log needs a file in an existing directory: %1").arg(logFile()));
    return true;
}

QUrl UpdateCommandLine::center() const
{
    return QUrl(m_parser.value(m_center), QUrl::StrictMode);
}

QString UpdateCommandLine::project() const
{
    return m_parser.value(m_project);
}

QString UpdateCommandLine::directory() const
{
    return m_parser.positionalArguments().value(0);
}

bool UpdateCommandLine::isCheckOnly() const
{
    return m_parser.isSet(m_check);
}

bool UpdateCommandLine::isVerbose() const
{
    return m_parser.isSet(m_verbose);
}

bool UpdateCommandLine::hasLogFile() const
{
    return m_parser.isSet(m_log);
}

QString UpdateCommandLine::logFile() const
{
    return m_parser.value(m_log);
}

QString UpdateCommandLine::problem() const
{
    return m_problem;
}

bool UpdateCommandLine::refuse(const QString& problem)
{
    m_problem = problem;
    return false;
}

} // namespace osmero
} // namespace bvo
