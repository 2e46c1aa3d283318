#include "SystemVersion.h"
#include "TestFiles.h"
#include "XServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/utsname.h>

namespace {

QString gateBinary()
{
    return qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/launchgate";
}

QString runningKernel()
{
    utsname system{};
    uname(&system);
    return SystemVersion::fromRelease(QString::fromLatin1(system.release)).toString();
}

QByteArray kernelSettings(const QString& from, const QString& below)
{
    return "[kernel]\nsupported_from=" + from.toUtf8() + "\nsupported_below=" + below.toUtf8()
           + "\n[support]\nkey=q7m2x93k4\nurl=https://support.example/refund\n";
}

// A folder laid out as the gate is deployed: the gate, its settings and a
// stand-in updater in "Data/Updater Halvir/" that writes down how it was
// started ($0, the argument count, the arguments, one variable of its
// environment) before it does what the test asks.
class Deployment
{
public:
    Deployment() { QVERIFY(QFile::copy(gateBinary(), gate())); }

    QString path() const { return QFileInfo(m_dir.path()).canonicalFilePath(); }
    QString gate() const { return m_dir.filePath("launchgate"); }
    QString updater() const { return path() + "/Data/Updater Halvir/osmero-updater"; }
    QString startRecord() const { return path() + "/Data/Updater Halvir/started"; }

    void setSettings(const QByteArray& settings) { QVERIFY(writeFile(m_dir.filePath("launchgate.ini"), settings)); }

    void setUpdater(const QByteArray& then, QFile::Permissions permissions = QFile::ReadOwner | QFile::ExeOwner)
    {
        QVERIFY(writeFile(updater(), "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" \"$GATE_PROBE\" > \"$(dirname "
                                     "\"$0\")/started\"\n"
                                         + then + "\n"));
        QVERIFY(QFile::setPermissions(updater(), permissions));
    }

private:
    QTemporaryDir m_dir;
};

struct Run
{
    int exitCode = -1; // -1: the gate crashed or hung
    QStringList lines;
};

// Where the gate runs: the session's display variables and Qt platform.
enum class Screen {
    Inherited, // the test's own environment
    None,      // no display and no Qt platform at all
    Offscreen, // a Qt platform that draws nowhere a player looks, no display
    Minimal,
    Xvfb,      // an X server of the test's own, where the gate's windows show
};

XServer& xServer()
{
    static XServer server;
    return server;
}

QProcessEnvironment environmentFor(Screen screen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GATE_PROBE", "passed on");
    if (screen != Screen::Inherited) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
    }
    if (screen == Screen::Offscreen)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (screen == Screen::Minimal)
        environment.insert("QT_QPA_PLATFORM", "minimal");
    if (screen == Screen::Xvfb) {
        QString error;
        environment.insert("DISPLAY", xServer().start(&error));
        environment.insert("QT_QPA_PLATFORM", "xcb");
    }
    return environment;
}

// The gate's run, bounded in time: a gate that waits for a click counts as
// hung (exit code -1).
Run runGate(const QString& program, Screen screen = Screen::Inherited)
{
    QProcess gate;
    gate.setProcessEnvironment(environmentFor(screen));
    gate.start(program, QStringList());
    Run run;
    if (!gate.waitForFinished(20000)) {
        gate.kill();
        gate.waitForFinished();
        return run;
    }
    run.lines = QString::fromUtf8(gate.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (gate.exitStatus() == QProcess::NormalExit)
        run.exitCode = gate.exitCode();
    return run;
}

} // namespace

Q_DECLARE_METATYPE(Screen)

class tst_LaunchGateProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(gateBinary()).isExecutable(), qPrintable("launchgate not built at " + gateBinary()));
    }

    // A supported kernel starts the updater, directly and without arguments;
    // the gate ends with 0 after a normal end, whatever the updater's code.
    void startsTheUpdater_data()
    {
        QTest::addColumn<QByteArray>("then"); // the updater's last command; "<missing>": no updater
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("below");
        QTest::addColumn<int>("exitCode");
        const QString running = runningKernel();
        const QString nextMajor = QString::number(running.section('.', 0, 0).toInt() + 1);
        QTest::newRow("ends with 0") << QByteArray("exit 0") << "1" << "1000" << 0;
        QTest::newRow("ends with 3, not passed on") << QByteArray("exit 3") << "1" << "1000" << 0;
        QTest::newRow("running kernel is the range's start") << QByteArray("exit 0") << running << nextMajor << 0;
        QTest::newRow("killed by SIGTERM") << QByteArray("kill -TERM $$") << "1" << "1000" << 15;
        QTest::newRow("killed by SIGKILL") << QByteArray("kill -KILL $$") << "1" << "1000" << 9;
        QTest::newRow("missing updater") << QByteArray("<missing>") << "1" << "1000" << 255;
        QTest::newRow("updater not executable") << QByteArray("<not executable>") << "1" << "1000" << 255;
    }

    void startsTheUpdater()
    {
        QFETCH(QByteArray, then);
        QFETCH(QString, from);
        QFETCH(QString, below);
        QFETCH(int, exitCode);
        Deployment deployment;
        deployment.setSettings(kernelSettings(from, below));
        if (then == "<not executable>")
            deployment.setUpdater("exit 0", QFile::ReadOwner | QFile::WriteOwner);
        else if (then != "<missing>")
            deployment.setUpdater(then);

        const Run run = runGate(deployment.gate());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.lines.size() >= 2, qPrintable(run.lines.join('\n')));
        QVERIFY2(QRegularExpression("^Running on Linux " + QRegularExpression::escape(runningKernel())
                                    + " - arch:x64 - serial:([0-9a-f]{32}|\\(null\\))$")
                     .match(run.lines[0])
                     .hasMatch(),
                 qPrintable(run.lines[0]));
        QCOMPARE(run.lines[1], deployment.path());
        if (exitCode == 255) {
            QCOMPARE(run.lines.size(), 3);
            QVERIFY2(run.lines[2].startsWith("Cannot start " + deployment.updater() + ": "), qPrintable(run.lines[2]));
            QVERIFY(!QFile::exists(deployment.startRecord()));
        } else {
            QCOMPARE(readFile(deployment.startRecord()), deployment.updater().toUtf8() + "\n0\npassed on\n");
        }
    }

    // Asked for its usage, the gate prints it and ends with 0: it checks no
    // system, shows no window and starts no updater, on a display too.
    void helpStartsNothing_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
    }

    void helpStartsNothing()
    {
        QFETCH(QString, argument);
        QString error;
        if (xServer().start(&error).isEmpty())
            QFAIL(qPrintable(error));
        Deployment deployment;
        // A refused kernel: a gate that checked would show its dialog and wait.
        deployment.setSettings(kernelSettings("1", "2"));
        deployment.setUpdater("exit 0");

        QProcess gate;
        gate.setProcessEnvironment(environmentFor(Screen::Xvfb));
        gate.start(deployment.gate(), {argument});
        const bool ended = gate.waitForFinished(20000);
        if (!ended) {
            gate.kill();
            gate.waitForFinished();
        }
        QVERIFY2(ended, "the gate went on instead of printing its usage");
        QCOMPARE(gate.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gate.exitCode(), 0);
        const QString out = QString::fromUtf8(gate.readAllStandardOutput());
        QVERIFY2(out.startsWith("Usage: launchgate\n"), qPrintable(out));
        QVERIFY2(out.contains("Exit codes: 0"), qPrintable(out));
        QVERIFY2(!out.contains("Running on"), qPrintable(out));
        QVERIFY(!QFile::exists(deployment.startRecord()));
    }

    // Started through a link from another folder that has an updater of its
    // own, the gate still starts the one beside its executable.
    void findsTheUpdaterBesideItself()
    {
        Deployment deployment;
        deployment.setSettings(kernelSettings("1", "1000"));
        deployment.setUpdater("exit 0");
        Deployment elsewhere;
        elsewhere.setUpdater("exit 0");
        QVERIFY(QFile::remove(elsewhere.gate()));
        QVERIFY(QFile::link(deployment.gate(), elsewhere.gate()));

        const Run run = runGate(elsewhere.gate());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFile::exists(deployment.startRecord()));
        QVERIFY2(!QFile::exists(elsewhere.startRecord()), "the updater of the link's folder was started");
    }

    // A refused kernel prints the record and shows the dialog (answered in
    // tst_LaunchGate); the updater is never started.
    void refusesAKernelOutsideTheRange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("below");
        QTest::addColumn<Screen>("screen");
        const QString running = runningKernel();
        const int major = running.section('.', 0, 0).toInt();
        QTest::newRow("running kernel is the range's end, on an X display") << "1" << running << Screen::Xvfb;
        QTest::newRow("range above the running kernel, on an X display")
            << QString::number(major + 1) << QString::number(major + 2) << Screen::Xvfb;
        QTest::newRow("range above the running kernel, Qt offscreen without a display")
            << QString::number(major + 1) << QString::number(major + 2) << Screen::Offscreen;
    }

    // On a display the gate waits for the player's answer to its dialog;
    // where no player can see one it ends at once, with 1.
    void refusesAKernelOutsideTheRange()
    {
        QFETCH(QString, from);
        QFETCH(QString, below);
        QFETCH(Screen, screen);
        QString error;
        if (screen == Screen::Xvfb && xServer().start(&error).isEmpty())
            QFAIL(qPrintable(error));
        Deployment deployment;
        deployment.setSettings(kernelSettings(from, below));
        deployment.setUpdater("exit 0");

        QProcess gate;
        gate.setProcessEnvironment(environmentFor(screen));
        gate.start(deployment.gate(), QStringList());
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (output.count('\n') < 2 && gate.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
            gate.waitForReadyRead(1000);
            output += gate.readAllStandardOutput();
        }
        // A dialog would come now.
        gate.waitForFinished(screen == Screen::Xvfb ? 2000 : 20000);
        output += gate.readAllStandardOutput();
        const bool stillRunning = gate.state() == QProcess::Running;
        const int exitCode = stillRunning || gate.exitStatus() != QProcess::NormalExit ? -1 : gate.exitCode();
        gate.kill();
        gate.waitForFinished();

        QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        if (screen == Screen::Xvfb) {
            QVERIFY2(stillRunning, "the gate ended without waiting for the dialog");
        } else {
            QCOMPARE(exitCode, 1);
            QCOMPARE(lines.value(2), QString("System not supported"));
            lines.removeLast();
        }
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Running on Linux "), qPrintable(lines[0]));
        const QString serial = lines[0].section("serial:", 1);
        QVERIFY2(QRegularExpression("^1;" + QRegularExpression::escape(lines[0].section(' ', 3, 3)) + ";x64;"
                                    + QRegularExpression::escape(serial) + ";\\d+;[^;]+;$")
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
        QVERIFY2(!QFile::exists(deployment.startRecord()), "the updater was started on a refused kernel");
    }

    void startsNothingWithBadSettings_data()
    {
        QTest::addColumn<QByteArray>("settings"); // "<missing>": no file
        QTest::addColumn<QString>("reason");
        QTest::addColumn<Screen>("screen");
        QTest::newRow("no settings file") << QByteArray("<missing>") << "the file does not exist" << Screen::None;
        const QByteArray noKey = kernelSettings("1", "1000").replace("key=q7m2x93k4\n", "");
        const QString noKeyReason = "\"support/key\" is missing or empty";
        QTest::newRow("no key") << noKey << noKeyReason << Screen::None;
        QTest::newRow("no key, Qt offscreen without a display") << noKey << noKeyReason << Screen::Offscreen;
        QTest::newRow("no key, Qt minimal without a display") << noKey << noKeyReason << Screen::Minimal;
    }

    // Started where no display is, the gate only prints why it stops (the
    // box is tst_LaunchGate's): a Qt platform that draws nowhere a player
    // looks is no display, and nobody could click the box's Quit there.
    void startsNothingWithBadSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, reason);
        QFETCH(Screen, screen);
        Deployment deployment;
        if (settings != "<missing>")
            deployment.setSettings(settings);
        deployment.setUpdater("exit 0");

        const Run run = runGate(deployment.gate(), screen);
        QCOMPARE(run.exitCode, 255);
        QCOMPARE(run.lines, QStringList{"Cannot use " + deployment.path() + "/launchgate.ini: " + reason});
        QVERIFY(!QFile::exists(deployment.startRecord()));
    }
};

QTEST_GUILESS_MAIN(tst_LaunchGateProgram)
#include "tst_LaunchGateProgram.moc"
