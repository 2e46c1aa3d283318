// osmero-updater: the updater host. It loads the plug-ins that make up the
// updater and offers them its services, the engine first.
//
//   osmero-updater [--deployment=FILE] [--load-configuration-from-backup]
//   osmero-updater --help
//
// FILE defaults to "osmero-updater.deploy" beside the executable. A restart
// by the framework adds "--restart" and its own arguments.
//
// Started by root for a game folder of another user (unless
// BV_INSTALL_AS_ROOT sends the file work through osmero-service), it takes
// that user's rights for good before anything else runs, starts in their
// game folder and keeps its data folder where that user's run would.
//
// However the run ends (the window closed, the last game ended, SIGINT or
// SIGTERM), the engine is stopped, the plug-ins unloaded and the crash
// marker removed. Exit codes: 0 for a normal end, 1 when the deployment, the
// data or log folder or a mandatory plug-in fails, 128 + the signal's number
// after SIGINT or SIGTERM. A folder it can not make or write stops it before
// its window opens: a box says which, why and what to do. A log file it can
// not write does not: the run goes on without its log, and "Details" says so.
#include "CustomUrlHandler.h"
#include "FolderProblem.h"
#include "StartFailureBox.h"
#include "UpdaterCommandLine.h"
#include "UpdaterHost.h"

#include <bvo/osmero/OwnersRights.h>
#include <bvo/osmero/RunRights.h>
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterLogCollector.h>
#include <bvo/updater/UpdaterLogCollectorFormatter.h>

#include <vornik/AbstractApplicationBase.h>
#include <vornik/FileLoggerOutput.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/StopSignals.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <memory>

using namespace bvo::updater;

namespace {

constexpr qint64 LogRotationSize = 4 * 1024 * 1024;
constexpr int CollectedLines = 1000;

// The previous run's log is kept once, as "<name>.1", when it grew large.
void rotate(const QString& path)
{
    if (QFileInfo(path).size() > LogRotationSize)
        bvo::Filesystem::rename(path, path + QStringLiteral(".1"), bvo::Filesystem::Overwrite);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QString::fromLatin1(BRENVO_ORGANISATION_NAME));
    QApplication::setApplicationName(QStringLiteral("osmero-updater"));
    QApplication::setApplicationVersion(QString::fromLatin1(UPDATER_VERSION));

    // Read before the application object exists: its platform may start
    // threads, which must not keep root's rights.
    const QString shipped =
        bvo::AbstractApplicationBase::externalApplicationDirPath() + QStringLiteral("/osmero-updater.deploy");
    const UpdaterCommandLine commandLine(argc, argv, shipped);
    if (commandLine.helpAsked()) {
        QTextStream(stdout) << UpdaterCommandLine::usage();
        return 0;
    }
    auto host = std::make_unique<UpdaterHost>();
    if (!host->readDeployment(commandLine.deployment())) {
        BV_LOG(6, host->errorString());
        return 1;
    }
    // Decided once, as osmero-update does, from the game folder opened
    // here: root's run for a game of another user takes that user's rights
    // here, and works in their game folder from then on.
    const bvo::osmero::RunRights rights = bvo::osmero::RunRights::takeForGame(host->gameDir());
    if (!rights.isValid()) {
        BV_LOG(6, rights.why());
        return 1;
    }
    QString notTaken;
    if (rights.tookOwnersRights() && !bvo::osmero::OwnersRights::take(rights, &notTaken)) {
        BV_LOG(6, QStringLiteral("Can not run with the rights of %1: %2").arg(rights.owner().who(), notTaken));
        return 1;
    }
    host->setRunRights(rights);
    const bool madeDataDir = host->makeDataDir();

    QApplication app(argc, argv);
    // From here on a stop request ends the event loop, not the process.
    bvo::StopSignals stopSignals;
    QObject::connect(&stopSignals, &bvo::StopSignals::received, [](int signalNumber) {
        BV_LOG(3, QStringLiteral("Signal %1 received: quitting").arg(signalNumber));
        QCoreApplication::exit(128 + signalNumber);
    });

    // The log folder is this process's own, made before the log opens. A
    // folder that can not be made is said in a box: started from an icon,
    // the player sees no console.
    const FolderProblem problem = madeDataDir ? FolderProblem::make(host->logDir()) : host->folderProblem();
    if (!problem.isNull()) {
        // One record a line: the folder, the system's word, what to do.
        for (const QString& line : problem.text().split(QLatin1Char('\n')))
            BV_LOG(6, line);
        if (StartFailureBox::canShow())
            StartFailureBox(problem).exec();
        BV_LOG(3, QStringLiteral("osmero-updater ends with code 1"));
        return 1;
    }

    const QString logFile = host->logDir() + QStringLiteral("/osmero-updater.log");
    rotate(logFile);
    QSharedPointer<bvo::FileLoggerOutput> fileLog(new bvo::FileLoggerOutput(logFile));
    QString logProblem;
    if (!fileLog->isOpen()) {
        // The system's word for it, from the same open tried again.
        QFile probe(logFile);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            logProblem = QStringLiteral("%1: %2").arg(logFile, probe.errorString());
        else
            logProblem = logFile;
    }
    bvo::Logger::instance().addOutput(fileLog);
    QSharedPointer<UpdaterLogCollector> collector(new UpdaterLogCollector(CollectedLines));
    collector->setFormatter(QSharedPointer<bvo::AbstractLogFormatter>(new UpdaterLogCollectorFormatter));
    bvo::Logger::instance().addOutput(collector);

    bv_set_application_path(QApplication::applicationFilePath());
    bv_set_user_preferences_path(host->dataDir());
    bv_set_application_name(QApplication::applicationName());
    bv_setup_crash_handler();
    BV_LOG(3, QStringLiteral("osmero-updater %1 started (pid %2): %3")
                  .arg(QString::fromLatin1(UPDATER_VERSION))
                  .arg(QApplication::applicationPid())
                  .arg(app.arguments().join(QLatin1Char(' '))));
    if (rights.tookOwnersRights())
        BV_LOG(3, rights.takenLine());
    if (!logProblem.isEmpty())
        BV_LOG(4, QStringLiteral("This run keeps no log: %1").arg(logProblem));

    host->createServices(commandLine.fromBackup());
    int code = 0;
    {
        CustomUrlHandler links(host->api(), host->logDir(), logProblem);
        // Inside the event loop, so that a failing mandatory plug-in can end it.
        QTimer::singleShot(0, host.get(), [&host] { host->loadPlugins(); });
        code = app.exec();
    }
    BV_LOG(3, QStringLiteral("osmero-updater ends with code %1").arg(code));
    // The engine stops before the plug-ins that listen to it go; all of them
    // while the logs still listen.
    host->stopEngine();
    host.reset();
    bvo::Logger::instance().removeOutput(collector);
    bvo::Logger::instance().removeOutput(fileLog);
    return code;
}
