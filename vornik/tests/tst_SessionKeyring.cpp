#include <ChildProcess.h>

#include <vornik/SessionKeyring.h>

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using bvo::SessionKeyring;

// A key root keeps in its session keyring (a password, a token) stays out
// of reach of a run that took a player's rights once it joined a keyring of
// its own. Each case runs in a child process that first starts a session
// keyring of root's holding a secret key, then becomes "nobody". Needs
// root.
class tst_SessionKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rootsKeyOutOfReach_data();
    void rootsKeyOutOfReach();
};

namespace {

constexpr uid_t Nobody = 65534;
const char Description[] = "osmero-test:roots-secret";
const char Secret[] = "root's password";

long keyctl(int operation, long a = 0, long b = 0, long c = 0)
{
    return ::syscall(SYS_keyctl, operation, a, b, c, 0);
}

// The secret as this process finds it in its keyrings: its text, or why not.
QByteArray searchSecret()
{
    const long key = ::syscall(SYS_request_key, "user", Description, nullptr, 0);
    if (key < 0)
        return QByteArray(std::strerror(errno));
    char buffer[256] = {};
    const long size = keyctl(KEYCTL_READ, key, long(buffer), long(sizeof buffer - 1));
    return size < 0 ? QByteArray(std::strerror(errno)) : QByteArray(buffer, int(size));
}

// The session keyring's owner, as the kernel describes it ("keyring;uid;...").
QByteArray sessionOwner()
{
    char buffer[256] = {};
    if (keyctl(KEYCTL_DESCRIBE, KEY_SPEC_SESSION_KEYRING, long(buffer), long(sizeof buffer - 1)) < 0)
        return QByteArray(std::strerror(errno));
    return QByteArray(buffer).split(';').value(1);
}

} // namespace

void tst_SessionKeyring::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("becoming nobody needs root");
    if (keyctl(KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 1) < 0 && errno == ENOSYS)
        QSKIP("this kernel keeps no keys");
}

void tst_SessionKeyring::rootsKeyOutOfReach_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("its own keyring") << true << QByteArray("Required key not available; session keyring of 65534");
    // What the player had before: the search does find root's key.
    QTest::newRow("root's keyring kept") << false << QByteArray(Secret) + "; session keyring of 0";
}

void tst_SessionKeyring::rootsKeyOutOfReach()
{
    QFETCH(bool, join);
    QFETCH(QByteArray, answer);
    const QByteArray said = inChild([&] {
        if (keyctl(KEYCTL_JOIN_SESSION_KEYRING, 0) < 0
            || ::syscall(SYS_add_key, "user", Description, Secret, std::strlen(Secret), KEY_SPEC_SESSION_KEYRING) < 0)
            return QByteArray("no keyring of root's: ") + QByteArray(std::strerror(errno));
        if (searchSecret() != Secret)
            return QByteArray("root does not find its own key");
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
            || ::setresuid(Nobody, Nobody, Nobody) != 0)
            return QByteArray("not nobody");
        QString why;
        if (join && !SessionKeyring::joinOwn(&why))
            return why.toUtf8();
        return searchSecret() + "; session keyring of " + sessionOwner();
    });
    QCOMPARE(said, answer);
}

QTEST_GUILESS_MAIN(tst_SessionKeyring)
#include "tst_SessionKeyring.moc"
