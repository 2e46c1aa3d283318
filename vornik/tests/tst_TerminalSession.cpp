#include <ChildProcess.h>
#include <PseudoTerminal.h>

#include <vornik/TerminalSession.h>

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <unistd.h>

using bvo::TerminalSession;

// A run of root's started on root's terminal leaves it before it takes a
// player's rights: then nothing the player runs can queue input that root's
// shell would read (TIOCSTI), through /dev/tty or through a descriptor of
// the terminal it inherited. Each case runs in a child process that takes
// the test's own pseudo-terminal as its terminal, then becomes "nobody";
// the test then reads what waits on the terminal. Needs root.
class tst_TerminalSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingQueuedAfterLeaving_data();
    void nothingQueuedAfterLeaving();
    void noTerminalNothingToLeave();
};

namespace {

constexpr uid_t Nobody = 65534;

QByteArray systemWord(int error)
{
    return QByteArray(std::strerror(error));
}

// TIOCSTI of `c` on `descriptor`: "queued" or why not.
QByteArray inject(int descriptor, char c)
{
    return ::ioctl(descriptor, TIOCSTI, &c) == 0 ? QByteArray("queued") : systemWord(errno);
}

// In a process whose terminal is `terminal`: with `leave`, leaves it, then
// becomes nobody and tries to queue input through /dev/tty and through the
// descriptor of the terminal it holds. What happened, in one line.
QByteArray probe(const PseudoTerminal& terminal, bool leave)
{
    if (::dup2(terminal.slave(), STDIN_FILENO) < 0)
        return "no standard input";
    QString why;
    if (leave && !TerminalSession::leave(&why))
        return why.toUtf8();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
        || ::setresuid(Nobody, Nobody, Nobody) != 0)
        return "not nobody";
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    const QByteArray throughTty = tty >= 0 ? inject(tty, 'a') : "/dev/tty " + systemWord(errno);
    return "tty: " + throughTty + "; inherited: " + inject(terminal.slave(), 'b')
           + "; standard input: " + (::isatty(STDIN_FILENO) ? "the terminal" : "not a terminal");
}

} // namespace

void tst_TerminalSession::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("becoming nobody needs root");
    QFile legacy("/proc/sys/dev/tty/legacy_tiocsti");
    if (legacy.open(QIODevice::ReadOnly) && legacy.readAll().trimmed() == "0")
        QSKIP("this kernel refuses TIOCSTI to everyone: nothing to show");
}

void tst_TerminalSession::nothingQueuedAfterLeaving_data()
{
    QTest::addColumn<bool>("leader"); // the process leads the terminal's session, else its shell does
    QTest::addColumn<bool>("leave");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("queued");

    const QByteArray left = "tty: /dev/tty No such device or address; inherited: Operation not permitted; "
                            "standard input: not a terminal";
    QTest::newRow("started by root's shell, left") << false << true << left << QByteArray();
    QTest::newRow("leading its session (sudo's terminal), left") << true << true << left << QByteArray();
    // What the player had before: the probe does see an injection.
    QTest::newRow("started by root's shell, kept")
        << false << false
        << QByteArray("tty: queued; inherited: queued; standard input: the terminal") << QByteArray("ab");
}

void tst_TerminalSession::nothingQueuedAfterLeaving()
{
    QFETCH(bool, leader);
    QFETCH(bool, leave);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, queued);
    PseudoTerminal terminal;
    QVERIFY2(terminal.isOpen(), qPrintable(terminal.errorString()));

    const QByteArray said = inChild([&] {
        // A session of its own, the terminal its terminal, as root's shell.
        const QByteArray path = QFile::encodeName(terminal.slavePath());
        const int own = ::setsid() < 0 ? -1 : ::open(path.constData(), O_RDWR);
        if (own < 0 || ::tcsetpgrp(own, ::getpgrp()) != 0)
            return QByteArray("no terminal of its own: ") + systemWord(errno);
        // The run in the shell's foreground group, or the leader itself.
        return leader ? probe(terminal, leave) : inChild([&] { return probe(terminal, leave); });
    });
    QCOMPARE(said, answer);
    QCOMPARE(terminal.queuedInput(), queued);
}

// A run started without a terminal (a service, cron) has none to leave; it
// still reads nothing.
void tst_TerminalSession::noTerminalNothingToLeave()
{
    const QByteArray said = inChild([] {
        if (::setsid() < 0)
            return QByteArray("no session");
        QString why;
        if (!TerminalSession::leave(&why))
            return why.toUtf8();
        char c;
        return ::read(STDIN_FILENO, &c, 1) == 0 ? QByteArray("reads nothing") : QByteArray("reads");
    });
    QCOMPARE(said, QByteArray("reads nothing"));
}

QTEST_GUILESS_MAIN(tst_TerminalSession)
#include "tst_TerminalSession.moc"
