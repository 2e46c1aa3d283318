#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace bvo {
namespace osmero {

// The command line of osmero-update: its options and help, and the checks of
// the center, the project, the directory and the log file. A check that
// fails stops at the first unusable argument, with problem() saying why.
class UpdateCommandLine
{
public:
    UpdateCommandLine();

    // False, with problem(), when the arguments cannot be parsed at all.
    bool parse(const QStringList& arguments);
    bool isHelpAsked() const;
    bool isVersionAsked() const;
    QString helpText() const;
    // Prints the version and exits the process, as QCommandLineParser does.
    void showVersion();

    // False, with problem(), when an argument is not usable.
    bool check();

    QUrl center() const;
    QString project() const;
    QString directory() const;
    bool isCheckOnly() const;
    bool isVerbose() const;
    bool hasLogFile() const;
    QString logFile() const;
    QString problem() const;

private:
    bool refuse(const QString& problem);

    QCommandLineParser m_parser;
    const QCommandLineOption m_center;
    const QCommandLineOption m_project;
    const QCommandLineOption m_check;
    const QCommandLineOption m_log;
    const QCommandLineOption m_verbose;
    QString m_problem;
};

} // namespace osmero
} // namespace bvo
