// osmero-update: one check or update of a game from the command line.
//
//   osmero-update --center URL --project NAME [--check] [--log FILE] DIRECTORY
//
// Installs into a missing or empty DIRECTORY, or brings the project there to
// the newest final version. Exit codes: 0 done or up to date, 1 failed,
// 2 bad usage or refused directory, 10 --check found an update,
// 130 interrupted.
#include "UpdateRun.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/FileLoggerOutput.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>
#include <vornik/StopSignals.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

using bvo::osmero::UpdateRun;

namespace {

int usage(const QCommandLineParser& parser, const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << problem << "\n\n";
    err << parser.helpText();
    return UpdateRun::BadUsage;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osmero-update"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Installs a game from an update center into a missing or empty DIRECTORY, or updates the\n"
        "project installed there to the newest version the center offers.\n"
        "\n"
        "Exit codes: 0 done or up to date, 1 failed, 2 bad usage or refused directory,\n"
        "10 --check found an update, 130 interrupted."));
    parser.addHelpOption();
    const QCommandLineOption center(QStringLiteral("center"), QStringLiteral("Root URL of the update center."),
                                    QStringLiteral("url"));
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("Name of the project."),
                                     QStringLiteral("name"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Only tell whether an update is needed: a newer version, or the project's\n"
                                                  "check script asks for one (exit code 10)."));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("File that receives every log line."),
                                 QStringLiteral("file"));
    parser.addOptions({center, project, check, log});
    parser.addPositionalArgument(QStringLiteral("directory"), QStringLiteral("Directory of the game."));
    if (!parser.parse(app.arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return UpdateRun::Done;
    }

    const QUrl url(parser.value(center), QUrl::StrictMode);
    if (!bvo::osmero::NetworkAccessManager::isWebUrl(url))
        return usage(parser, QStringLiteral("--center needs an http or https URL"));
    const bvo::PathGate::Rule nameRule = bvo::PathGate::checkName(parser.value(project));
    if (nameRule != bvo::PathGate::Accepted)
        return usage(parser, QStringLiteral("--project needs a plain name: %1").arg(bvo::PathGate::ruleText(nameRule)));
    if (parser.positionalArguments().size() != 1)
        return usage(parser, QStringLiteral("One DIRECTORY is needed"));
    const QString directory = parser.positionalArguments().first();
    QString reason;
    if (UpdateRun::directoryUse(directory, &reason) == UpdateRun::Refused) {
        QTextStream(stderr) << "Refused: " << reason << "\n";
        return UpdateRun::BadUsage;
    }

    // The console shows errors only; the log file, when given, everything.
    bvo::Logger::instance().console()->setMinimumLevel(5);
    QSharedPointer<bvo::FileLoggerOutput> logFile;
    if (parser.isSet(log)) {
        logFile.reset(new bvo::FileLoggerOutput(parser.value(log)));
        if (!logFile->isOpen()) {
            QTextStream(stderr) << "Can not write the log file " << parser.value(log) << "\n";
            return UpdateRun::BadUsage;
        }
        bvo::Logger::instance().addOutput(logFile);
    }

    int code = 0;
    {
        UpdateRun run(url, parser.value(project), directory, parser.isSet(check));
        bvo::StopSignals stopSignals;
        QObject::connect(&stopSignals, &bvo::StopSignals::received, &run, &UpdateRun::interrupt);
        QTimer::singleShot(0, &run, &UpdateRun::start);
        code = app.exec();
    }
    if (logFile)
        bvo::Logger::instance().removeOutput(logFile);
    return code;
}
