/*
 * Runs a program on its own terminal, with a helper process as session leader between it and the
 * test. start() forks the leader, which takes the terminal, forks the program and sends back
 * through the report pipe first the program's id, later its wait status. The control pipe carries
 * no data: the leader waits on it until end() closes the test's side. readFor() collects the
 * output and the status, and the waiting methods are loops around it.
 */
#include "ShellSession.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// NUL-ended copies of `texts`, and the array of pointers execve takes.
class ArgumentArray
{
public:
    // The pointers lead into the buffers of m_texts, so data() is good only while this object
    // lives. The null pointer marks the end for execve.
    explicit ArgumentArray(const QList<QByteArray>& texts) : m_texts(texts)
    {
        for (QByteArray& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char* const* data() const { return m_pointers.data(); }

private:
    QList<QByteArray> m_texts;
    std::vector<char*> m_pointers;
};

// Closes every descriptor from 3 on but `keep` and `alsoKeep`.
void closeAllBut(int keep, int alsoKeep)
{
    // With 5 and 8 kept, this closes 3 to 4, 6 to 7, and 9 upwards. The tests skip ranges that
    // would be empty, as between 5 and 6.
    const unsigned low = unsigned(std::min(keep, alsoKeep));
    const unsigned high = unsigned(std::max(keep, alsoKeep));
    if (low > 3)
        ::close_range(3, low - 1, 0);
    if (high > low + 1)
        ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0u, 0);
}

// The session leader: takes the terminal, runs the program on it, says
// the program's id and how it ended, then waits for the test to end the
// session.
[[noreturn]] void lead(const char* terminalName, int control, int report, const char* program, char* const* argv,
                       char* const* envp)
{
    // This also closes the leader's copy of the control pipe's writing end; with it open, the last
    // read() below would never see the end of the pipe.
    closeAllBut(control, report);
    // Only a session leader without a controlling terminal can take one, so this comes before
    // TIOCSCTTY.
    if (::setsid() < 0)
        ::_exit(127);
    const int terminal = ::open(terminalName, O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0
        || ::dup2(terminal, 2) < 0)
        ::_exit(127);
    // open() may itself have returned 0, 1 or 2, which must stay open.
    if (terminal > 2)
        ::close(terminal);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(control);
        ::close(report);
        // The signal mask and ignored signals survive execve, so the program would otherwise
        // inherit the test's.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(program, argv, envp);
        ::_exit(127);
    }
    // A failed fork is sent as -1, which start() refuses. A program that execve cannot run still
    // has an id, and shows up later as exit code 127.
    if (::write(report, &run, sizeof run) != sizeof run || run < 0)
        ::_exit(127);
    int status = 0;
    while (::waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    if (::write(report, &status, sizeof status) != sizeof status)
        ::_exit(127);
    // read() returns 0 once the test's end is closed, also when the test dies. Until then the
    // leader stays, since its exit would send a hangup to the terminal's foreground processes.
    char ended;
    while (::read(control, &ended, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

} // namespace

ShellSession::ShellSession() : m_error(m_terminal.errorString())
{
    // Only the session's program has the terminal: no other child of the
    // test inherits the test's own look at it.
    if (isReady())
        ::fcntl(m_terminal.slave(), F_SETFD, FD_CLOEXEC);
}

ShellSession::~ShellSession()
{
    end();
}

bool ShellSession::start(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    // A second start would overwrite the leader's id and the pipe descriptors.
    if (!isReady() || m_leader > 0)
        return false;
    QList<QByteArray> argv{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argv << argument.toLocal8Bit();
    QList<QByteArray> envp;
    for (const QString& entry : environment)
        envp << entry.toLocal8Bit();
    // Built before the fork, so the child only has to pass finished pointers on.
    const ArgumentArray programArguments(argv);
    const ArgumentArray programEnvironment(envp);
    const QByteArray terminalName = QFile::encodeName(m_terminal.slavePath());

    int control[2];
    int report[2];
    // Close-on-exec keeps the pipe ends out of other programs the test runs; a stray copy of the
    // control end would keep the leader waiting.
    if (::pipe2(control, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + systemReason(errno);
        return false;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + systemReason(errno);
        ::close(control[0]);
        ::close(control[1]);
        return false;
    }
    m_leader = ::fork();
    if (m_leader == 0)
        lead(terminalName.constData(), control[0], report[1], argv.first().constData(), programArguments.data(),
             programEnvironment.data());
    ::close(control[0]);
    ::close(report[1]);
    m_control = control[1];
    m_report = report[0];
    // Both descriptors are already in the members, so end() closes them even when the fork failed.
    if (m_leader < 0) {
        m_error = QStringLiteral("fork: ") + systemReason(errno);
        return false;
    }
    ssize_t got;
    do {
        // Blocks until the id arrives, or until the leader exits: the test's own writing end is
        // closed by now, so the pipe then ends.
        got = ::read(m_report, &m_pid, sizeof m_pid);
    } while (got < 0 && errno == EINTR);
    if (got != sizeof m_pid || m_pid <= 0) {
        m_pid = -1;
        m_error = QStringLiteral("the session could not start ") + program;
        end();
        return false;
    }
    return true;
}

void ShellSession::readFor(int milliseconds)
{
    pollfd watched[2] = {{m_terminal.master(), POLLIN, 0}, {m_report, POLLIN, 0}};
    // Once the status is in, the pipe is no longer watched, so it is not read again.
    const int count = m_ended || m_report < 0 ? 1 : 2;
    if (::poll(watched, nfds_t(count), milliseconds) <= 0)
        return;
    m_output += m_terminal.shown();
    if (count == 2 && watched[1].revents != 0)
        readReport();
}

bool ShellSession::readReport()
{
    int status = 0;
    ssize_t got;
    do {
        got = ::read(m_report, &status, sizeof status);
    } while (got < 0 && errno == EINTR);
    m_ended = true;
    // Exit code 3 gives 3; death by a signal, or a pipe that ended without a status, gives -1.
    // Either way the session counts as ended.
    m_exitCode = got == sizeof status && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return got == sizeof status;
}

bool ShellSession::waitForFinished(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_ended && m_pid > 0 && timer.elapsed() < milliseconds)
        readFor(50);
    // A last look without waiting picks up output still in the terminal when the status came.
    readFor(0);
    return m_ended;
}

void ShellSession::keepReading(int milliseconds, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // Without `done` it reads for the whole time, even after the program has ended.
    while (timer.elapsed() < milliseconds && !(done && done()))
        readFor(50);
}

void ShellSession::kill()
{
    // After the end the leader has reaped the program, and its id may belong to another process.
    if (m_pid <= 0 || m_ended)
        return;
    ::kill(m_pid, SIGKILL);
    waitForFinished(5000);
}

QByteArray ShellSession::takeTypedInput()
{
    return m_terminal.queuedInput();
}

void ShellSession::end()
{
    // The order matters: the leader first waits for the program, then for the control pipe to
    // close, so both must happen before waitpid() can return. Resetting each member to -1 makes a
    // second call harmless, as from the destructor after a failed start().
    kill();
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    if (m_leader > 0)
        ::waitpid(m_leader, nullptr, 0);
    m_leader = -1;
    if (m_report >= 0)
        ::close(m_report);
    m_report = -1;
}
