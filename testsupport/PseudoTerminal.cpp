/*
 * Opens both sides of a pseudo-terminal without blocking and reads either on demand. The
 * constructor sets m_slave last, once raw mode is in force, so isOpen() means the whole setup
 * worked.
 */
#include "PseudoTerminal.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray readAvailable(int descriptor)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    // Ends at the first read that gives nothing: both descriptors are non-blocking, so an empty
    // queue returns -1 instead of waiting.
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, int(got));
    return bytes;
}

} // namespace

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // The slave can't be opened until it is granted and unlocked.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_path = QFile::decodeName(::ptsname(m_master));
    // Not close-on-exec: a child the test starts may inherit it.
    const int slave = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw, or a byte typed without a line end would never be read.
    termios mode;
    bool raw = slave >= 0 && ::tcgetattr(slave, &mode) == 0;
    if (raw) {
        ::cfmakeraw(&mode);
        raw = ::tcsetattr(slave, TCSANOW, &mode) == 0;
    }
    if (!raw) {
        // The message is built before close(), which could change errno.
        m_error = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        if (slave >= 0)
            ::close(slave);
        return;
    }
    // Holding the slave open also keeps reads of the master from failing with EIO once a child
    // closes its own.
    m_slave = slave;
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

QByteArray PseudoTerminal::queuedInput()
{
    return readAvailable(m_slave);
}

QByteArray PseudoTerminal::shown()
{
    return readAvailable(m_master);
}
