/*
 * Starts the program as a child process, blocks until it ends and turns its wait status into the
 * gate's exit code.
 */
#include "UpdaterLauncher.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int UpdaterLauncher::run(const QString& program, QTextStream& out)
{
    const int notStarted = 255;
    // A named array, because argv needs a writable pointer that stays valid through the spawn.
    QByteArray path = QFile::encodeName(program);
    char* const argv[] = {path.data(), nullptr};
    // The updater writes to the same console: what the gate said comes first.
    out.flush();
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted here.
    const int spawnError = posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ);
    if (spawnError != 0) {
        out << "Cannot start " << program << ": " << std::strerror(spawnError) << Qt::endl;
        return notStarted;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal to the gate may interrupt the wait; it is then repeated, or the gate would end
        // while the updater still runs.
        if (errno != EINTR) {
            out << "Cannot wait for " << program << ": " << std::strerror(errno) << Qt::endl;
            return notStarted;
        }
    }
    // An updater killed by SIGKILL gives 9.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}
