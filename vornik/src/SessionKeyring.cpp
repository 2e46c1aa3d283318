#include <vornik/SessionKeyring.h>

#include <cerrno>
#include <cstring>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bvo {

bool SessionKeyring::joinOwn(QString* reason)
{
    // No name: a new anonymous keyring, never one found by its name.
    if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 || errno == ENOSYS)
        return true;
    const int error = errno;
    *reason = QStringLiteral("a session keyring of their own could not be joined: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

} // namespace bvo
