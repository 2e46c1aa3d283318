// osmero-update: one check or update of a game from the command line.
//
//   osmero-update --center URL --project NAME [--check] [--log FILE] [--verbose] DIRECTORY
//
// Installs into a missing or empty DIRECTORY, or brings the project there to
// the center's next final version: the first one in the center's list that
// is newer than the installed version. Exit codes: 0 done or up to date,
// 1 failed, 2 bad usage or refused directory, 10 --check found an update,
// 130 interrupted.
#include "ConsoleLogOutput.h"
#include "ProxyEnvironment.h"
#include "UpdateRun.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/FileLoggerOutput.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>
#include <vornik/StopSignals.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using bvo::osmero::UpdateRun;

namespace {

int usage(const QString& problem)
{
    QTextStream(stderr) << problem << "\nRun \"osmero-update --help\" for the options.\n";
    return UpdateRun::BadUsage;
}

} // namespace

int main(int argc, char* argv[])
{
    bvo::osmero::ProxyEnvironment::adoptCapitals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osmero-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSMERO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Installs a game from an update center into a missing or empty DIRECTORY, or brings the\n"
        "project installed there to the center's next final version: the first one in the\n"
        "center's list that is newer than the installed version.\n"
        "\n"
        "Exit codes: 0 done or up to date, 1 failed, 2 bad usage or refused directory,\n"
        "10 --check found an update, 130 interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption center(QStringLiteral("center"), QStringLiteral("Root URL of the update center."),
                                    QStringLiteral("url"));
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("Name of the project."),
                                     QStringLiteral("name"));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Only tell whether an update is needed: a newer version, or the project's\n"
                       "check script asks for one (exit code 10). Changes nothing on disk."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("File that receives every log line of the engine (appended)."),
                                 QStringLiteral("file"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Show the engine's warnings and errors that a user can act on, as they come."));
    parser.addOptions({center, project, check, log, verbose});
    parser.addPositionalArgument(QStringLiteral("directory"), QStringLiteral("Directory of the game."));
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return UpdateRun::Done;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
        return UpdateRun::Done;
    }

    const QUrl url(parser.value(center), QUrl::StrictMode);
    if (!bvo::osmero::NetworkAccessManager::isWebUrl(url))
        return usage(QStringLiteral("--center needs an http or https URL"));
    const bvo::PathGate::Rule nameRule = bvo::PathGate::checkName(parser.value(project));
    if (nameRule != bvo::PathGate::Accepted)
        return usage(QStringLiteral("--project needs a plain name: %1").arg(bvo::PathGate::ruleText(nameRule)));
    if (parser.positionalArguments().size() != 1)
        return usage(QStringLiteral("One DIRECTORY is needed"));
    if (parser.isSet(log) && !QFileInfo(QFileInfo(parser.value(log)).absolutePath()).isDir())
        return usage(QStringLiteral("--log needs a file in an existing directory: %1").arg(parser.value(log)));
    const QString directory = parser.positionalArguments().first();
    QString reason;
    const UpdateRun::DirectoryUse use = UpdateRun::directoryUse(directory, parser.value(project), &reason);
    if (use == UpdateRun::Refused) {
        QTextStream(stderr) << "Refused: " << reason << "\n";
        return UpdateRun::BadUsage;
    }

    // The console is the program's own; engine lines reach it only with
    // --verbose, and the log file, when given, gets every one. osmero-service
    // sends its lines to the engine's log: its own standard error, which is
    // this console, stays quiet unless asked otherwise.
    if (!qEnvironmentVariableIsSet("BV_LOG_LEVEL"))
        qputenv("BV_LOG_LEVEL", "8");
    bvo::Logger& logger = bvo::Logger::instance();
    logger.removeOutput(logger.console());
    if (parser.isSet(verbose)) {
        const QSharedPointer<bvo::osmero::ConsoleLogOutput> console(new bvo::osmero::ConsoleLogOutput);
        console->setMinimumLevel(4);
        logger.addOutput(console);
    }
    QSharedPointer<bvo::FileLoggerOutput> logFile;
    if (parser.isSet(log)) {
        logFile.reset(new bvo::FileLoggerOutput(parser.value(log)));
        if (!logFile->isOpen()) {
            QTextStream(stderr) << "Can not write the log file " << parser.value(log) << "\n";
            return UpdateRun::BadUsage;
        }
        logger.addOutput(logFile);
    }

    int code = 0;
    {
        UpdateRun run(url, parser.value(project), directory, use, parser.isSet(check));
        bvo::StopSignals stopSignals;
        // A stop ends the program within 3 s, even while the event loop is
        // held up and can not see the signal.
        stopSignals.setDeadline(UpdateRun::StopDeadlineMs, UpdateRun::Interrupted);
        QObject::connect(&stopSignals, &bvo::StopSignals::received, &run, &UpdateRun::interrupt);
        QTimer::singleShot(0, &run, &UpdateRun::start);
        code = app.exec();
        if (code == UpdateRun::Interrupted) {
            // An operation that ignored the stop may still run on an engine
            // worker, and unwinding the engine would wait for it. The run
            // has ended and every log line is written: leave now, which
            // ends it.
            std::fflush(nullptr);
            ::_exit(code);
        }
    }
    if (logFile)
        logger.removeOutput(logFile);
    return code;
}
