#include "LinkSwapper.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

qint64 monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace

LinkSwapper::LinkSwapper(const QString& first, const QString& second, uid_t uid, gid_t gid)
    : m_first(first)
{
    int control[2];
    int report[2];
    // Close-on-exec: a program the test starts must not hold the control
    // pipe open, or closing it would not end the exchanges.
    if (::pipe2(control, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + systemReason(errno);
        return;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: ") + systemReason(errno);
        ::close(control[0]);
        ::close(control[1]);
        return;
    }
    const QByteArray firstName = QFile::encodeName(first);
    const QByteArray secondName = QFile::encodeName(second);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(control[1]);
        ::close(report[0]);
        swap(control[0], report[1], firstName, secondName, uid, gid);
    }
    ::close(control[0]);
    ::close(report[1]);
    m_control = control[1];
    m_report = report[0];
    if (m_pid < 0) {
        m_error = QStringLiteral("fork: ") + systemReason(errno);
        return;
    }
    Report ready;
    if (!readReport(&ready))
        return;
    if (ready.error != 0) {
        m_error = QStringLiteral("can not become user %1: %2").arg(uid).arg(systemReason(ready.error));
        return;
    }
    m_ready = true;
}

LinkSwapper::~LinkSwapper()
{
    stop();
}

void LinkSwapper::swap(int control, int report, const QByteArray& first, const QByteArray& second, uid_t uid,
                       gid_t gid)
{
    // Raw system calls: glibc's set*id would try to reach the threads the
    // test had before the fork, which this process does not have.
    Report state;
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0
        || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
        state.error = errno;
    if (::write(report, &state, sizeof state) != sizeof state || state.error != 0)
        ::_exit(1);
    int milliseconds = 0;
    // Closed before start(): nothing to do.
    if (::read(control, &milliseconds, sizeof milliseconds) != sizeof milliseconds)
        ::_exit(0);
    const qint64 end = monotonicNanoseconds() + qint64(milliseconds) * 1000000;
    pollfd stopAsked{control, POLLIN, 0};
    while (state.error == 0) {
        for (int i = 0; i < 256 && state.error == 0; ++i) {
            if (::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE) == 0)
                ++state.exchanges;
            else
                state.error = errno;
        }
        if (monotonicNanoseconds() >= end || ::poll(&stopAsked, 1, 0) != 0)
            break;
    }
    // An odd number of exchanges leaves the names crossed.
    if (state.exchanges % 2 != 0) {
        if (::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE) == 0) {
            ++state.exchanges;
        } else {
            state.restored = 0;
            if (state.error == 0)
                state.error = errno;
        }
    }
    ::_exit(::write(report, &state, sizeof state) == sizeof state ? 0 : 1);
}

bool LinkSwapper::readReport(Report* report)
{
    ssize_t got;
    do {
        got = ::read(m_report, report, sizeof *report);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof *report)
        return true;
    m_error = QStringLiteral("the swapping process ended without a word");
    return false;
}

void LinkSwapper::start(int milliseconds)
{
    if (!m_ready || m_started)
        return;
    m_started = ::write(m_control, &milliseconds, sizeof milliseconds) == sizeof milliseconds;
}

bool LinkSwapper::stop()
{
    if (m_pid <= 0)
        return m_error.isEmpty();
    ::close(m_control);
    m_control = -1;
    bool done = m_error.isEmpty();
    if (m_ready && m_started) {
        Report end;
        done = readReport(&end);
        m_exchanges = end.exchanges;
        if (done && !end.restored) {
            m_error = QStringLiteral("%1 is left exchanged: %2").arg(m_first, systemReason(end.error));
            done = false;
        } else if (done && end.error != 0) {
            m_error = QStringLiteral("renameat2 of %1 failed after %2 exchanges: %3")
                          .arg(m_first)
                          .arg(end.exchanges)
                          .arg(systemReason(end.error));
            done = false;
        }
    }
    ::close(m_report);
    m_report = -1;
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_ready = false;
    return done;
}
