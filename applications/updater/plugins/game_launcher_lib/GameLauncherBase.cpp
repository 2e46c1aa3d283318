/*
 * Runs games as child processes and keeps the update engine informed of them. A launch goes from
 * launchGame() through the virtual doLaunchGame() to startGame(), which puts a started process on
 * m_processes; processFinished() takes it off again and hands the result to the virtual
 * onProcessFinished(). That list decides which game was the last, so a process must be on it
 * exactly while its game counts as running. init() has to run first, as it connects the engine
 * whose state can start games without the player.
 */
#include "GameLauncherBase.h"

#include "AllGameInstanceCloseUpdaterPluginEvent.h"
#include "GameProcess.h"
#include "RelativePath.h"

#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <vornik/AbstractApplicationBase.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/SimpleCommandLineParser.h>
#include <vornik/UserRights.h>

#include <QCoreApplication>
#include <QDir>

namespace bvo {
namespace updater {

namespace {
// At most this many games start by themselves after an update.
const int maxAutomaticLaunches = 8;
const int startTimeoutMs = 30000;
} // namespace

GameLauncherBase::GameLauncherBase() = default;

GameLauncherBase::~GameLauncherBase() = default;

// Registers the launcher, then passes the engine that may already exist through objectAdded() by
// hand, so that one present before this plug-in is connected too.
bool GameLauncherBase::init()
{
    api->addObject(this);
    objectAdded(api->getObject<IUpdateEngine>());
    return true;
}

// Objects other than an engine, and null, fail the cast and are ignored. The unique connection
// matters because the same engine can come by twice, from init() and as an added object; connected
// twice, it would start the games twice.
void GameLauncherBase::objectAdded(QObject* object)
{
    if (!qobject_cast<IUpdateEngine*>(object))
        return;
    connect(object, SIGNAL(stateChanged(bvo::updater::IUpdateEngine::UpdateState)), this,
            SLOT(onUpdateStateChanged(bvo::updater::IUpdateEngine::UpdateState)), Qt::UniqueConnection);
}

// The engine hears of each game that starts, but in processFinished() only of the end of the last
// one. Subclasses override doLaunchGame(), not this, so that the engine is told for them as well.
bool GameLauncherBase::launchGame()
{
    const bool launched = doLaunchGame();
    if (launched) {
        if (auto* engine = api->getObject<IUpdateEngine>())
            engine->gameStarted(IUpdateEngine::GameInstance);
    }
    return launched;
}

void GameLauncherBase::onUpdateStateChanged(IUpdateEngine::UpdateState state)
{
    const QString variable = QStringLiteral("BV_START_GAME_AFTER_UPDATE");
    if (!state.testFlag(IUpdateEngine::UpToDate) || !AbstractApplicationBase::hasEnv(variable))
        return;
    // The variable holds the number of games: "2" starts two, "20" is cut to 8, and text that is
    // no number gives 0 and starts none. The first failed launch ends the loop, so the player does
    // not get the same error for each remaining game.
    const int count = qMin(AbstractApplicationBase::env(variable).toString().toInt(), maxAutomaticLaunches);
    for (int i = 0; i < count; ++i) {
        if (!launchGame())
            break;
    }
}

bool GameLauncherBase::doLaunchGame()
{
    const QString command = api->getSetting(QStringLiteral("launcher.command"), QString()).toString();
    const QString workingDirectory = api->getSetting(QStringLiteral("launcher.wd"), QString()).toString();
    logGameOutput(QStringLiteral("launching %1     [ in %2 ]").arg(command, workingDirectory).toUtf8(), 3);
    QStringList words = SimpleCommandLineParser::parseCombinedArgString(command);
    if (words.isEmpty()) {
        postError(tr("Nothing to launch"));
        return false;
    }
    const QString program = words.takeFirst();
    // Only the game's own files are made executable, never a command that
    // names something else on the system; with the rights the game takes.
    const QString base = workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory;
    // A relative program is looked up in the working directory, or in the current one when none is
    // set. A bare command such as "java" that does not exist there has no canonical path, so
    // inGame is false and its permissions stay as they are.
    const QString root = api->getSetting(QStringLiteral("root"), QString()).toString();
    const bool inGame = !root.isEmpty() && isInsideDirectory(QDir(base).absoluteFilePath(program), root);
    if (!startGame(program, words, workingDirectory, QProcessEnvironment::systemEnvironment(), inGame)) {
        postError(tr("Unable to launch %1").arg(program));
        return false;
    }
    return true;
}

GameRights GameLauncherBase::gameRights() const
{
    return GameRights::fromSetting(api->getSetting(QLatin1String(UPSETTING_GAME_USER_ID), QVariant()));
}

// For subclasses that name their own program: it passes false for makeExecutable, so the program's
// permissions are left alone.
bool GameLauncherBase::startCommand(const QString& program, const QStringList& arguments,
                                    const QString& workingDirectory, const QProcessEnvironment& environment)
{
    return startGame(program, arguments, workingDirectory, environment, false);
}

bool GameLauncherBase::startGame(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory, const QProcessEnvironment& environment,
                                 bool makeExecutable)
{
    const GameRights rights = gameRights();
    if (rights.isValid() && !rights.isOwn())
        BV_LOG(3, QStringLiteral("Starting %1 with %2 rights").arg(program, UserRights::whose(rights.user())));
    // The process gets no parent on purpose: a QProcess kills its program when it is destroyed, so
    // a parent would take running games down with the launcher.
    auto* process = new GameProcess(rights); // deleted when it ends, or below
    process->setProcessEnvironment(environment);
    // Connected before the start, so that the end of a very short game is not missed.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &GameLauncherBase::processFinished);
    if (api->getSetting(QStringLiteral("launcher.forward_output"), false).toBool()) {
        connect(process, &QProcess::readyReadStandardOutput, this, &GameLauncherBase::readyReadStandardOutput);
        connect(process, &QProcess::readyReadStandardError, this, &GameLauncherBase::readyReadStandardError);
    } else {
        // Unread output would pile up in the updater's memory for as long as
        // the game runs.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    if (!process->startGame(program, arguments, workingDirectory, makeExecutable, startTimeoutMs)) {
        BV_LOG(5, QStringLiteral("Can not start process %1: %2").arg(program, process->why()));
        // Cut off first, because destroying the process can still emit signals that would reach
        // this launcher. It was not put on m_processes, so nothing else refers to it.
        process->disconnect(this);
        delete process;
        return false;
    }
    m_processes.append(process);
    emit gameLaunched();
    return true;
}

void GameLauncherBase::readyReadStandardOutput()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (process && !m_processes.isEmpty())
        logGameOutput(process->readAllStandardOutput(), 1);
}

void GameLauncherBase::readyReadStandardError()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (process && !m_processes.isEmpty())
        logGameOutput(process->readAllStandardError(), 5);
}

// Cuts the output at its first zero byte: "ab", a zero byte and "cd" are logged as "ab".
// Surrounding white space goes first, so the line break that ends a game's message does not end up
// in the entry.
void GameLauncherBase::logGameOutput(const QByteArray& output, int level)
{
    const QByteArray trimmed = output.trimmed();
    const int zero = trimmed.indexOf('\0');
    const QString text = QString::fromLocal8Bit(zero < 0 ? trimmed : trimmed.left(zero));
    Logger::instance().log(text, "GAME INSTANCE", "", 0, level);
}

void GameLauncherBase::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // A starter that fails can finish while startGame() still waits for it. It is not on the list
    // then, and must not count as a game that ended.
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || !m_processes.contains(process))
        return;
    BV_LOG(3, QStringLiteral("Process exited with code %2").arg(exitCode));
    // Removed before the list is checked: with two games running, the first end leaves one and
    // last is false, the second leaves none and last is true. The process is deleted later because
    // this slot runs inside its own signal.
    m_processes.removeOne(process);
    process->deleteLater();
    const bool last = m_processes.isEmpty();
    if (last) {
        if (auto* engine = api->getObject<IUpdateEngine>())
            engine->gamesEnded(IUpdateEngine::GameInstance);
    }
    onProcessFinished(exitCode, exitStatus, last);
}

// Only a normal end of the last game can close the updater. After an abnormal one it stays open,
// so that the player can see the error.
void GameLauncherBase::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus, bool lastInstance)
{
    // A crashed game ends abnormally whatever code it left.
    if (exitCode != 0 || exitStatus == QProcess::CrashExit) {
        postError(tr("The game did not exit correctly."), exitCode);
        return;
    }
    // The event is posted for the last game alone; if a plug-in accepts it, that plug-in decides
    // what happens next and the updater keeps running.
    if (lastInstance && !api->postEvent(new AllGameInstanceCloseUpdaterPluginEvent))
        QCoreApplication::exit(0);
}

void GameLauncherBase::postError(const QString& text, int errorCode)
{
    postError(text, QString(), errorCode);
}

void GameLauncherBase::postError(const QString& text, const QString& html, int errorCode)
{
    api->postEvent(new UpdaterPluginErrorEvent(UpdaterError(text, html, errorCode, UpdaterError::Error)));
}

} // namespace updater
} // namespace bvo
