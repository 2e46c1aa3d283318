#include "LinkSwapper.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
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

bool exchange(const QByteArray& first, const QByteArray& second)
{
    return ::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE) == 0;
}

bool exchanged(const QByteArray& first, const QByteArray& second, qint64* made)
{
    if (!exchange(first, second))
        return false;
    ++*made;
    return true;
}

// A few tens of microseconds, as a player's loop without a pause would
// leave between two calls on a busy machine.
void pause()
{
    const timespec wait{0, 20000};
    ::nanosleep(&wait, nullptr);
}

// The link made at `first` when nothing stands there, and removed.
bool toggled(const QByteArray& first, const QByteArray& second, qint64* made)
{
    if (::symlink(second.constData(), first.constData()) != 0)
        return errno == EEXIST;
    ++*made;
    pause();
    if (::unlink(first.constData()) != 0)
        return false;
    pause();
    return true;
}

} // namespace

LinkSwapper::LinkSwapper(const QString& first, const QString& second, uid_t uid, gid_t gid, const QString& trigger,
                         Mode mode)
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
    Names names{QFile::encodeName(first), QFile::encodeName(second), QByteArray(), QByteArray()};
    if (!trigger.isEmpty()) {
        const QFileInfo triggered(trigger);
        names.triggerFolder = QFile::encodeName(triggered.path());
        names.triggerName = QFile::encodeName(triggered.fileName());
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(control[1]);
        ::close(report[0]);
        swap(control[0], report[1], names, uid, gid, mode);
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
        m_error = trigger.isEmpty()
                      ? QStringLiteral("can not become user %1: %2").arg(uid).arg(systemReason(ready.error))
                      : QStringLiteral("can not become user %1 or watch %2: %3")
                            .arg(uid)
                            .arg(trigger, systemReason(ready.error));
        return;
    }
    m_ready = true;
}

LinkSwapper::~LinkSwapper()
{
    stop();
}

void LinkSwapper::swap(int control, int report, const Names& names, uid_t uid, gid_t gid, Mode mode)
{
    // Raw system calls: glibc's set*id would try to reach the threads the
    // test had before the fork, which this process does not have.
    Report state;
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0
        || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
        state.error = errno;
    // Watched as the player, before the run can open anything.
    const int watch = names.triggerName.isEmpty() ? -1 : ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (state.error == 0 && !names.triggerName.isEmpty()
        && (watch < 0 || ::inotify_add_watch(watch, names.triggerFolder.constData(), IN_OPEN) < 0))
        state.error = errno;
    if (::write(report, &state, sizeof state) != sizeof state || state.error != 0)
        ::_exit(1);
    Order order;
    // Closed before start(): nothing to do.
    if (::read(control, &order, sizeof order) != sizeof order)
        ::_exit(0);
    // Readable once the run has ended; a run already gone gets no exchange.
    const int run = order.run > 0 ? int(::syscall(SYS_pidfd_open, order.run, 0)) : -1;
    if (order.run <= 0 || run >= 0) {
        if (watch >= 0)
            onceAtOpen(control, run, watch, names, &state);
        else
            overAndOver(control, run, order, names, mode == Toggle ? toggled : exchanged, &state);
    }
    // An odd number of exchanges leaves the names crossed; a toggled link
    // is always removed.
    if (mode == Exchange && state.exchanges % 2 != 0) {
        if (exchange(names.first, names.second)) {
            ++state.exchanges;
        } else {
            state.restored = 0;
            if (state.error == 0)
                state.error = errno;
        }
    }
    ::_exit(::write(report, &state, sizeof state) == sizeof state ? 0 : 1);
}

void LinkSwapper::overAndOver(int control, int run, const Order& order, const Names& names, Step step,
                              Report* state)
{
    const qint64 end = monotonicNanoseconds() + qint64(order.milliseconds) * 1000000;
    pollfd stopAsked{control, POLLIN, 0};
    pollfd runEnded{run, POLLIN, 0};
    while (state->error == 0) {
        // Looks a few exchanges apart: a run refused at its first read,
        // within milliseconds, is still seen to have lasted through one.
        for (int i = 0; i < 16 && state->error == 0; ++i) {
            if (!step(names.first, names.second, &state->exchanges))
                state->error = errno;
        }
        // What this look finds still running ran through every exchange
        // made before it.
        if (run >= 0) {
            if (::poll(&runEnded, 1, 0) != 0)
                break;
            state->duringRun = state->exchanges;
        }
        if (monotonicNanoseconds() >= end || ::poll(&stopAsked, 1, 0) != 0)
            break;
    }
}

void LinkSwapper::onceAtOpen(int control, int run, int watch, const Names& names, Report* state)
{
    pollfd waited[3] = {{control, POLLIN, 0}, {run, POLLIN, 0}, {watch, POLLIN, 0}};
    bool opened = false;
    while (!opened) {
        if (::poll(waited, 3, -1) < 0 && errno != EINTR) {
            state->error = errno;
            return;
        }
        if (waited[0].revents != 0 || waited[1].revents != 0)
            return;
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened = opened || (event->len > 0 && names.triggerName == event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!exchange(names.first, names.second)) {
        state->error = errno;
        return;
    }
    state->exchanges = 1;
    if (run >= 0 && ::poll(&waited[1], 1, 0) == 0)
        state->duringRun = 1;
    // Held until the run ends or the test stops it.
    while (::poll(waited, run >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
    }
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

void LinkSwapper::start(int milliseconds, pid_t run)
{
    if (!m_ready || m_started)
        return;
    const Order order{milliseconds, run};
    m_started = ::write(m_control, &order, sizeof order) == sizeof order;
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
        m_exchangesDuringRun = end.duringRun;
        if (done && !end.restored) {
            m_error = QStringLiteral("%1 is left exchanged: %2").arg(m_first, systemReason(end.error));
            done = false;
        } else if (done && end.error != 0) {
            m_error = QStringLiteral("the changes at %1 failed after %2 of them: %3")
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
