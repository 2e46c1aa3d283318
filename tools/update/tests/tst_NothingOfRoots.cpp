#include <PseudoTerminal.h>
#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Root's osmero-update on a game of another user ("nobody") hands that user
// nothing of root's: the player's check script, and what it runs, find no
// terminal of root's to type into, none of root's environment, and what
// they print reaches root's log escaped, never root's terminal. Root's
// --log is never opened through a link of the player's. Root's run is
// started on a pseudo-terminal of the test's, as from root's shell.
// Against a center that osmero-publish wrote, served by nginx.
//
// Needs root: without it, the test is skipped.
class tst_NothingOfRoots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playersScriptGetsNothing();
    void logNeverThroughPlayersLink_data();
    void logNeverThroughPlayersLink();

private:
    QString work(const QString& name) const { return m_work->filePath(name); }
    // Installs version 1 in the player's game, as root.
    bool installPlayersGame();

    UpdateHostFixture m_fixture;
    std::unique_ptr<QTemporaryDir> m_work;
};

namespace {

constexpr uid_t Nobody = 65534;

// What the player's program tries: input queued through /dev/tty and
// through every descriptor it holds, root's environment, and an escape
// sequence for root's terminal. What it found goes to the file named.
const char Probe[] = R"(
import fcntl, os, select, sys, termios
found = []
try:
    tty = os.open('/dev/tty', os.O_RDWR | os.O_NOCTTY)
    fcntl.ioctl(tty, termios.TIOCSTI, b'x')
    found.append('/dev/tty queued')
except OSError as error:
    found.append('/dev/tty ' + error.strerror)
for name in os.listdir('/proc/self/fd'):
    try:
        fcntl.ioctl(int(name), termios.TIOCSTI, b'y')
        found.append('descriptor %s queued' % name)
    except OSError:
        pass
roots = sorted(n for n in os.environ if 'SECRET' in n or 'proxy' in n or n.startswith('BV_'))
found.append('environment: ' + (' '.join(roots) or "none of root's"))
readable = select.select([sys.stdin], [], [], 2)[0]
found.append('input: ' + (repr(sys.stdin.read()) if readable else 'none, and waiting'))
open(sys.argv[1], 'w').write('; '.join(found))
print('clear \x1b[2J\x1b]0;title\x07 and forge\r2099-01-01 00:00:00.000 [3] Update finished in 0 seconds')
)";

} // namespace

void tst_NothingOfRoots::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a run of root on a game of another user needs root");
    if (QStandardPaths::findExecutable("setsid").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
        QSKIP("setsid or python3 is missing");
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

// players/ is the player's, vault/ root's alone with a secret, open/
// everyone's (as /tmp).
void tst_NothingOfRoots::init()
{
    QVERIFY(m_fixture.beginCase());
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    m_work.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/osmero-roots-XXXXXX")));
    QVERIFY(::chmod(QFile::encodeName(m_work->path()).constData(), 0755) == 0);
    QVERIFY(makeOwnedFolder(work("players/game"), Nobody, 0755) && makeOwnedFolder(work("vault"), 0, 0700)
            && makeOwnedFolder(work("open"), 0, 01777));
    QVERIFY(::chown(QFile::encodeName(work("players")).constData(), Nobody, Nobody) == 0);
    QVERIFY(writeFile(work("vault/secret"), "root's secret\n"));
}

void tst_NothingOfRoots::cleanup()
{
    m_work.reset();
    m_fixture.endCase();
}

bool tst_NothingOfRoots::installPlayersGame()
{
    const UpdateHostFixture::Run run =
        m_fixture.run({}, false, work("players/game"), {}, {"TMPDIR=" + work("open"), "HOME=" + work("vault")});
    return run.exitCode == 0;
}

void tst_NothingOfRoots::playersScriptGetsNothing()
{
    QVERIFY(installPlayersGame());
    const QString game = work("players/game");
    const QString script = game + "/.osmero/script/check";
    QVERIFY(writeFile(script, "api.execute(['python3', '-c', '" + QByteArray(Probe).toPercentEncoding() + "'.replace("
                              "/%([0-9A-F]{2})/g, function(m, h) { return String.fromCharCode(parseInt(h, 16)); }), '"
                              + QFile::encodeName(game) + "/found.txt']);\n"
                              "print(api.env('ROOTS_SECRET') + ' ' + api.env('http_proxy') + ' ' + api.env('ROOTS_SETTING'));\n"
                              "print('two lines\\n2099-01-01 00:00:00.000 [3] forged');\n"
                              "FORCE_UPDATE = false;\n"));
    QVERIFY(::chown(QFile::encodeName(script).constData(), Nobody, Nobody) == 0);

    PseudoTerminal terminal;
    QVERIFY2(terminal.isOpen(), qPrintable(terminal.errorString()));
    QProcess root;
    root.setEnvironment(QProcess::systemEnvironment()
                        + QStringList{"LC_ALL=C", "HOME=" + work("vault"), "TMPDIR=" + work("open"),
                                      "ROOTS_SECRET=root's password", "http_proxy=http://root:pw@proxy.invalid:3128",
                                      "BV_ANSWER_TIMEOUT_MS=30000", "BV_ROOTS_SETTING=root's setting"});
    root.setStandardInputFile(terminal.slavePath());
    root.setStandardOutputFile(terminal.slavePath());
    root.setStandardErrorFile(terminal.slavePath());
    // Root's shell leads the terminal's session; the run is its child.
    const QString log = work("vault/root.log");
    root.start("setsid", {"--ctty", "--wait", "sh", "-c", "\"$@\"; exit $?", "sh", UpdateHostFixture::hostPath(),
                          "--center", m_fixture.centerUrl().toString(), "--project", m_fixture.projectName(),
                          "--check", "--log", log, game});
    QByteArray shown;
    QElapsedTimer timer;
    timer.start();
    while (!root.waitForFinished(100) && timer.elapsed() < 120000)
        shown += terminal.shown();
    shown += terminal.shown();
    QCOMPARE(root.exitStatus(), QProcess::NormalExit);
    QVERIFY2(root.exitCode() == 0, shown.constData());
    QVERIFY2(shown.contains("Up to date: version 1"), shown.constData());

    QCOMPARE(readFile(game + "/found.txt"),
             QByteArray("/dev/tty No such device or address; environment: none of root's; input: ''"));
    QCOMPARE(terminal.queuedInput(), QByteArray());
    QVERIFY2(!shown.contains('\x1b') && !shown.contains("clear"), shown.constData());
    const QString logged = QString::fromUtf8(readFile(log));
    QVERIFY2(logged.contains("undefined undefined undefined ( :0)"), qPrintable(logged));
    QVERIFY2(logged.contains("] clear \\x1b[2J\\x1b]0;title\\x07 and forge\\r2099-01-01 00:00:00.000 [3] Update finished"),
             qPrintable(logged));
    QVERIFY2(logged.contains("] two lines\\n2099-01-01 00:00:00.000 [3] forged ( :0)"), qPrintable(logged));
    for (const QString& line : logged.split('\n'))
        QVERIFY2(!line.startsWith("2099"), qPrintable(line));
}

void tst_NothingOfRoots::logNeverThroughPlayersLink_data()
{
    QTest::addColumn<QString>("plant");  // what the player left at players/run.log
    QTest::addColumn<QString>("reason"); // empty: root's log written there; {} the test's folder

    QTest::newRow("nothing") << "" << "";
    QTest::newRow("a link to root's secret")
        << "link" << "{}/players/run.log is a symbolic link of another user's (uid 65534)";
    QTest::newRow("a FIFO") << "fifo" << "{}/players/run.log: No such device or address";
}

// Root's --log in the player's folder: a file there is root's log, a link
// of the player's leads nowhere, a FIFO holds nothing up.
void tst_NothingOfRoots::logNeverThroughPlayersLink()
{
    QFETCH(QString, plant);
    QFETCH(QString, reason);
    const QString log = work("players/run.log");
    if (plant == "link")
        QVERIFY(QFile::link(work("vault/secret"), log) && ::lchown(QFile::encodeName(log).constData(), Nobody, Nobody) == 0);
    if (plant == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(log).constData(), 0666) == 0);
    const UpdateHostFixture::Run run = m_fixture.run({"--log", log}, false, work("players/game"), {},
                                                     {"TMPDIR=" + work("open"), "HOME=" + work("vault")});
    QCOMPARE(readFile(work("vault/secret")), QByteArray("root's secret\n"));
    if (reason.isEmpty()) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(readFile(log).contains("Update finished in"));
        return;
    }
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(UpdateHostFixture::lastLine(run.err),
             QStringLiteral("Can not write the log file %1: %2").arg(log, reason.replace("{}", m_work->path())));
}

QTEST_GUILESS_MAIN(tst_NothingOfRoots)
#include "tst_NothingOfRoots.moc"
