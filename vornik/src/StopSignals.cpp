#include <vornik/StopSignals.h>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_writeFd = -1;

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
    install(SIGINT, SIG_DFL);
    install(SIGTERM, SIG_DFL);
    g_writeFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void StopSignals::handle(int signalNumber)
{
    // Only async-signal-safe calls here.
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
