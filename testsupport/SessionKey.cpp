/*
 * Adds one key to a newly joined session keyring through raw system calls, and undoes both at the
 * end of its life.
 */
#include "SessionKey.h"

#include <cerrno>
#include <cstring>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long joinFreshSessionKeyring()
{
    // No name is given, so the kernel makes a new anonymous keyring.
    return ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
}

} // namespace

SessionKey::SessionKey(const QByteArray& description, const QByteArray& secret)
{
    // Without a keyring of its own the key would land in the session's existing one, so none is
    // added.
    if (joinFreshSessionKeyring() < 0) {
        m_error = QStringLiteral("can not join a session keyring: ") + QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    m_key = ::syscall(SYS_add_key, "user", description.constData(), secret.constData(), size_t(secret.size()),
                      KEY_SPEC_SESSION_KEYRING);
    if (m_key < 0)
        m_error = QStringLiteral("can not add a key: ") + QString::fromLocal8Bit(::strerror(errno));
}

SessionKey::~SessionKey()
{
    if (m_key > 0)
        ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, m_key);
    joinFreshSessionKeyring();
}
