#include <vornik/TerminalSession.h>

#include <vornik/Descriptor.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bvo {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The controlling terminal, opened; invalid with errno ENXIO when there is
// none.
Descriptor openTerminal()
{
    return Descriptor(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
}

bool readFromNothing(QString* reason)
{
    const Descriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null.isValid() || ::dup2(null.get(), STDIN_FILENO) < 0) {
        const int error = errno;
        *reason = QStringLiteral("standard input could not be read from /dev/null: %1").arg(systemText(error));
        return false;
    }
    return true;
}

} // namespace

bool TerminalSession::hasTerminal()
{
    return openTerminal().isValid();
}

bool TerminalSession::leave(QString* reason)
{
    const Descriptor terminal = openTerminal();
    if (!terminal.isValid()) {
        const int error = errno;
        // ENXIO: no controlling terminal; EIO: one that was hung up.
        if (error != ENXIO && error != EIO) {
            *reason = QStringLiteral("root's terminal could not be opened to leave it: %1").arg(systemText(error));
            return false;
        }
        return readFromNothing(reason);
    }
    // A session leader that leaves its terminal hangs up its foreground
    // group, which holds this process.
    const bool leader = ::getsid(0) == ::getpid();
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (leader)
        ::sigaction(SIGHUP, &ignore, &previous);
    const int left = ::ioctl(terminal.get(), TIOCNOTTY);
    const int error = errno;
    if (leader)
        ::sigaction(SIGHUP, &previous, nullptr);
    if (left != 0) {
        *reason = QStringLiteral("root's terminal could not be left: %1").arg(systemText(error));
        return false;
    }
    if (hasTerminal()) {
        *reason = QStringLiteral("root's terminal is still the run's after leaving it");
        return false;
    }
    return readFromNothing(reason);
}

} // namespace bvo
