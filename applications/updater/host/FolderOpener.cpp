/*
 * Starts xdg-open as a child process and returns without waiting for it. open() files the child
 * under its process id and starts a timer; on each tick poll() asks which children have ended,
 * forgets them and emits failed() for those that ended badly. Failures are thus heard of only
 * while an event loop runs in this object's thread.
 */
#include "FolderOpener.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bvo {
namespace updater {

namespace {

const int kPollMs = 200;

} // namespace

FolderOpener::FolderOpener(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &FolderOpener::poll);
}

bool FolderOpener::open(const QString& folder, QString* why)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        *why = tr("this desktop has no program that opens folders (xdg-open)");
        return false;
    }
    // argv points into these two arrays, so they must stay alive and unchanged until posix_spawn
    // has returned.
    QByteArray program = QFile::encodeName(opener);
    QByteArray argument = QFile::encodeName(folder);
    char* const argv[] = {program.data(), argument.data(), nullptr};
    // The desktop's program reads and writes nothing of the updater's: never
    // the terminal root started it from.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno, and pid means
    // something only when it returns 0.
    const int error = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *why = tr("%1 does not start: %2").arg(opener, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    m_running.insert(pid, folder);
    m_poll.start();
    return true;
}

void FolderOpener::poll()
{
    // Told once the list is settled: a receiver may open again.
    QList<QPair<QString, QString>> failures;
    for (auto it = m_running.begin(); it != m_running.end();) {
        int status = 0;
        // WNOHANG keeps the event loop from blocking. The result is 0 while the child runs and its
        // id once it has ended, which also reaps it so that no zombie stays behind.
        const pid_t ended = waitpid(it.key(), &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) {
            ++it;
            continue;
        }
        const QString folder = it.value();
        it = m_running.erase(it);
        // Reaped elsewhere, its end unknown: nothing to tell.
        if (ended < 0)
            continue;
        // The signal is tested first, since WEXITSTATUS has a meaning only for a child that exited
        // by itself. An exit code of 0 is reported to nobody.
        if (WIFSIGNALED(status))
            failures << qMakePair(folder, tr("the desktop could not open it (xdg-open was ended by signal %1)")
                                              .arg(WTERMSIG(status)));
        else if (WEXITSTATUS(status) != 0)
            failures << qMakePair(folder, tr("the desktop could not open it (xdg-open ended with code %1)")
                                              .arg(WEXITSTATUS(status)));
    }
    // Stopped before the signals go out: a receiver that calls open() again restarts the timer,
    // and stopping it afterwards would leave that new child unwatched.
    if (m_running.isEmpty())
        m_poll.stop();
    for (const auto& failure : qAsConst(failures))
        emit failed(failure.first, failure.second);
}

} // namespace updater
} // namespace bvo
