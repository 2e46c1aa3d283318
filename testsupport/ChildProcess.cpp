/*
 * Runs a function in a forked child and returns its bytes through a pipe, so that a crash there
 * reaches the caller only as the answer "crashed".
 */
#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

QByteArray inChild(const std::function<QByteArray()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray answer = work();
        const ssize_t written = ::write(fds[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[4096];
    ssize_t got;
    // Reads to the end before waitpid(), since a child with more output than the pipe holds would
    // otherwise block.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, int(got));
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "crashed";
    return answer;
}
