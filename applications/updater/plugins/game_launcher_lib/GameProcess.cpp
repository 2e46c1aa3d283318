/*
 * Starts one game and tells whether it really runs, not just whether a process was created.
 * startGame() refuses rights that are not valid, then either starts the program directly or goes
 * through the starter. In the second case a pipe carries the outcome: text on it is the reason for
 * a failure, and its closing without text means that the game's program has replaced the starter.
 * This works only if no other process keeps the write end open.
 */
#include "GameProcess.h"

#include "GameStartCommand.h"

#include <vornik/Descriptor.h>
#include <vornik/Filesystem.h>
#include <vornik/UserRights.h>

#include <QDeadlineTimer>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace bvo {
namespace updater {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

GameProcess::GameProcess(const GameRights& rights, QObject* parent) : QProcess(parent), m_rights(rights)
{
    setStandardInputFile(QProcess::nullDevice());
}

GameProcess::~GameProcess()
{
    if (m_statusWrite >= 0)
        ::close(m_statusWrite);
}

bool GameProcess::startGame(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                            bool makeExecutable, int timeoutMs)
{
    m_why.clear();
    if (!m_rights.isValid()) {
        m_why = m_rights.why();
        return false;
    }
    return m_rights.isOwn() ? startAsOwn(program, arguments, workingDirectory, makeExecutable, timeoutMs)
                            : startThroughStarter(program, arguments, workingDirectory, makeExecutable, timeoutMs);
}

// Permissions are set on the absolute path, since a relative program is meant from the game's
// working directory and not from the updater's.
bool GameProcess::startAsOwn(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                             bool makeExecutable, int timeoutMs)
{
    if (makeExecutable)
        Filesystem::setExecutable(QDir(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory)
                                      .absoluteFilePath(program),
                                  true);
    if (!workingDirectory.isEmpty())
        setWorkingDirectory(workingDirectory);
    start(program, arguments, QIODevice::ReadWrite);
    if (!waitForStarted(timeoutMs)) {
        m_why = errorString();
        return false;
    }
    return true;
}

bool GameProcess::startThroughStarter(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory, bool makeExecutable, int timeoutMs)
{
    int ends[2];
    // Both ends close on exec, so another child started meanwhile cannot hold the write end and
    // delay the end of file. setupChildProcess() lifts this for the starter alone.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        // Saved at once, as building the message could change errno.
        const int error = errno;
        m_why = QStringLiteral("no pipe for osmero-game-start: %1").arg(systemText(error));
        return false;
    }
    const Descriptor status(ends[0]);
    m_statusWrite = ends[1];
    GameStartCommand command(m_rights.user(), program, arguments);
    command.setStatusDescriptor(m_statusWrite);
    // The starter enters it once it has the user's rights.
    command.setDirectory(workingDirectory);
    command.setMakesExecutable(makeExecutable);
    const QString starter = GameRights::starterProgram();
    // One deadline covers both waits: if the start takes 10 of 30 seconds, the status has 20 left.
    QDeadlineTimer deadline(timeoutMs);
    start(starter, command.arguments(), QIODevice::ReadWrite);
    // The starter has its copy once it is forked; the pipe closes with it,
    // or as the game's program runs.
    ::close(m_statusWrite);
    m_statusWrite = -1;
    if (!waitForStarted(int(deadline.remainingTime()))) {
        m_why = QStringLiteral("%1 could not be started: %2").arg(starter, errorString());
        return false;
    }
    QByteArray said;
    if (!readStatus(status.get(), int(deadline.remainingTime()), &said)) {
        m_why = QStringLiteral("%1 did not start the game within %2 s").arg(starter).arg(timeoutMs / 1000);
    } else if (!said.isEmpty()) {
        m_why = QString::fromUtf8(said).trimmed();
    } else {
        return true;
    }
    // A starter that said why has ended, or is about to.
    if (!waitForFinished(said.isEmpty() ? 0 : int(deadline.remainingTime()))) {
        kill();
        waitForFinished(-1);
    }
    return false;
}

// Collects text until the pipe closes. A signal that interrupts poll() or read() only repeats the
// round, with the time that is left and not the full timeout again.
bool GameProcess::readStatus(int descriptor, int timeoutMs, QByteArray* said)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[1024];
        // Reading goes on past the size limit below and drops the surplus, so a starter that
        // writes a lot is not blocked by a full pipe.
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return true;
        // The starter's reasons are one line; more is not read.
        if (said->size() < 64 * 1024)
            said->append(buffer, int(count));
    }
}

// Clears close-on-exec in the child only. For a direct start m_statusWrite is -1 and nothing is
// done.
void GameProcess::setupChildProcess()
{
    // Only what is safe between fork and exec: one system call.
    if (m_statusWrite >= 0)
        ::fcntl(m_statusWrite, F_SETFD, 0);
}

} // namespace updater
} // namespace bvo
