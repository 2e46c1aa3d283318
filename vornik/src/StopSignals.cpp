/*
 * Turns SIGINT and SIGTERM into a Qt signal by way of a socket pair: the handler writes the
 * signal's number as one byte, and the notifier reads it in the event loop. The handler reaches
 * its state through globals, so one object at a time is active and a second one stays without a
 * notifier. An optional deadline, started by the first signal, ends the process through SIGALRM.
 */
#include <vornik/StopSignals.h>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_writeFd = -1;
// setDeadline: armed by the first signal when g_deadlineMs is set.
volatile sig_atomic_t g_deadlineMs = 0;
volatile sig_atomic_t g_deadlineExitCode = 0;
volatile sig_atomic_t g_deadlineArmed = 0;

void install(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

namespace bvo {

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    if (g_writeFd != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::onReadable);
    install(SIGINT, &StopSignals::handle);
    install(SIGTERM, &StopSignals::handle);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // The handlers go first, then g_writeFd, then the descriptors, so that no handler writes to a
    // closed one.
    install(SIGINT, SIG_DFL);
    install(SIGTERM, SIG_DFL);
    if (g_deadlineMs != 0) {
        const struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        install(SIGALRM, SIG_DFL);
        g_deadlineMs = 0;
        g_deadlineArmed = 0;
    }
    g_writeFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void StopSignals::setDeadline(int ms, int exitCode)
{
    if (!m_notifier || ms <= 0)
        return;
    g_deadlineExitCode = exitCode;
    install(SIGALRM, &StopSignals::onDeadline);
    // Set last: a nonzero value lets the handler start the timer, which needs the exit code and
    // SIGALRM handler in place.
    g_deadlineMs = ms;
}

void StopSignals::onDeadline(int)
{
    ::_exit(g_deadlineExitCode);
}

void StopSignals::handle(int signalNumber)
{
    // Only async-signal-safe calls here (setitimer is a plain system call).
    if (g_deadlineMs != 0 && g_deadlineArmed == 0) {
        // Later signals do not push the deadline back.
        g_deadlineArmed = 1;
        struct itimerval timer = {};
        // 2500 ms becomes 2 s and 500000 us.
        timer.it_value.tv_sec = g_deadlineMs / 1000;
        timer.it_value.tv_usec = (g_deadlineMs % 1000) * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    const char byte = char(signalNumber);
    if (g_writeFd != -1 && ::write(g_writeFd, &byte, 1) < 0) {
        // Nothing can be done about a full pipe inside a handler.
    }
}

void StopSignals::onReadable()
{
    char byte = 0;
    if (::read(m_fds[1], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace bvo
