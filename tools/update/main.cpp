// osmero-update: one check or update of a game from the command line.
//
//   osmero-update --center URL --project NAME [--check] [--log FILE] [--verbose] DIRECTORY
//
// Installs into a missing or empty DIRECTORY, or brings the project there to
// the center's next final version: the first one in the center's list that
// is newer than the installed version. Run by root on another user's folder,
// it runs with that user's rights, in that folder. Exit codes: 0 done or up to date,
// 1 failed, 2 bad usage or refused directory, 10 --check found an update,
// 130 interrupted.
#include "ConsoleLogOutput.h"
#include "ProxyEnvironment.h"
#include "UpdateCommandLine.h"
#include "UpdateRun.h"

#include <bvo/osmero/OwnersRights.h>
#include <bvo/osmero/RunRights.h>
#include <vornik/EscapedText.h>
#include <vornik/FileLoggerOutput.h>
#include <vornik/Logger.h>
#include <vornik/StopSignals.h>

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using bvo::osmero::UpdateCommandLine;
using bvo::osmero::UpdateRun;

namespace {

int usage(const QString& problem)
{
    QTextStream(stderr) << bvo::EscapedText::of(problem) << "\nRun \"osmero-update --help\" for the options.\n";
    return UpdateRun::BadUsage;
}

// The console is the program's own; engine lines reach it only with
// --verbose, and the log file, when given, gets every one. osmero-service
// sends its lines to the engine's log: its own standard error, which is
// this console, stays quiet unless asked otherwise. False when the log file
// can not be written.
bool routeLogLines(const UpdateCommandLine& commandLine, QSharedPointer<bvo::FileLoggerOutput>& logFile)
{
    if (!qEnvironmentVariableIsSet("BV_LOG_LEVEL"))
        qputenv("BV_LOG_LEVEL", "8");
    bvo::Logger& logger = bvo::Logger::instance();
    logger.removeOutput(logger.console());
    if (commandLine.isVerbose()) {
        const QSharedPointer<bvo::osmero::ConsoleLogOutput> console(new bvo::osmero::ConsoleLogOutput);
        console->setMinimumLevel(4);
        logger.addOutput(console);
    }
    if (commandLine.hasLogFile()) {
        logFile.reset(new bvo::FileLoggerOutput(commandLine.logFile()));
        if (!logFile->isOpen()) {
            QTextStream(stderr) << bvo::EscapedText::of(QStringLiteral("Can not write the log file %1: %2")
                                                            .arg(commandLine.logFile(), logFile->errorString()))
                                << "\n";
            return false;
        }
        logger.addOutput(logFile);
    }
    return true;
}

// Whose rights the run has and whose game it is, decided once, from the
// game folder opened link by link: root's run in another user's game (or,
// for a game not installed yet, below another user's folder) is to take
// that user's rights before it reads anything there; one whose file work
// goes through osmero-service (BV_INSTALL_AS_ROOT) keeps root's. Invalid,
// with the line said, when the run must end.
bvo::osmero::RunRights decideRights(const QString& directory)
{
    const bvo::osmero::RunRights rights = bvo::osmero::RunRights::takeForGame(directory);
    if (!rights.isValid()) {
        QTextStream(stderr) << bvo::EscapedText::of(rights.why()) << "\n";
        BV_LOG(5, rights.why());
    }
    return rights;
}

// Takes the rights the decision names, for good, and says so; false, with
// the line said, when they can not be taken whole.
bool takeOwnersRights(const bvo::osmero::RunRights& rights)
{
    QString why;
    if (!bvo::osmero::OwnersRights::take(rights, &why)) {
        const QString line = QStringLiteral("Can not run with the rights of %1: %2").arg(rights.owner().who(), why);
        QTextStream(stderr) << bvo::EscapedText::of(line) << "\n";
        BV_LOG(5, line);
        return false;
    }
    QTextStream(stdout) << bvo::EscapedText::of(rights.takenLine()) << "\n";
    BV_LOG(3, rights.takenLine());
    return true;
}

// Runs the check or update until it ends; its exit code. A signal that
// came before the run existed waits in `stopSignals` and stops it at once.
int runUntilEnd(QCoreApplication& app, const UpdateCommandLine& commandLine, UpdateRun::DirectoryUse use,
                const bvo::osmero::RunRights& rights, bvo::StopSignals& stopSignals)
{
    UpdateRun run(commandLine.center(), commandLine.project(), commandLine.directory(), use,
                  commandLine.isCheckOnly(), rights);
    QObject::connect(&stopSignals, &bvo::StopSignals::received, &run, &UpdateRun::interrupt);
    QTimer::singleShot(0, &run, &UpdateRun::start);
    const int code = app.exec();
    if (code == UpdateRun::Interrupted) {
        // An operation that ignored the stop may still run on an engine
        // worker, and unwinding the engine would wait for it. The run
        // has ended and every log line is written: leave now, which
        // ends it.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    bvo::osmero::ProxyEnvironment::adoptCapitals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osmero-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSMERO_VERSION));
    // Taken from the start: a signal in the first moments stops the run
    // like a later one, instead of killing the program without a word.
    bvo::StopSignals stopSignals;
    // A stop ends the program within 3 s, even while the event loop is
    // held up and can not see the signal.
    stopSignals.setDeadline(UpdateRun::StopDeadlineMs, UpdateRun::Interrupted);

    UpdateCommandLine commandLine;
    if (!commandLine.parse(app.arguments()))
        return usage(commandLine.problem());
    if (commandLine.isHelpAsked()) {
        QTextStream(stdout) << commandLine.helpText();
        return UpdateRun::Done;
    }
    if (commandLine.isVersionAsked()) {
        commandLine.showVersion();
        return UpdateRun::Done;
    }
    if (!commandLine.check())
        return usage(commandLine.problem());
    // Root's log file is open before the run may take another user's
    // rights, and stays open; it is reached through no link of theirs.
    QSharedPointer<bvo::FileLoggerOutput> logFile;
    if (!routeLogLines(commandLine, logFile))
        return UpdateRun::BadUsage;
    const bvo::osmero::RunRights rights = decideRights(commandLine.directory());
    if (!rights.isValid())
        return UpdateRun::Failed;
    if (rights.tookOwnersRights() && !takeOwnersRights(rights))
        return UpdateRun::Failed;
    QString reason;
    const UpdateRun::DirectoryUse use =
        UpdateRun::directoryUse(commandLine.directory(), commandLine.project(), rights, &reason);
    if (use == UpdateRun::Refused) {
        QTextStream(stderr) << "Refused: " << bvo::EscapedText::of(reason) << "\n";
        return UpdateRun::BadUsage;
    }
    const int code = runUntilEnd(app, commandLine, use, rights, stopSignals);
    if (logFile)
        bvo::Logger::instance().removeOutput(logFile);
    return code;
}
