/*
 * Tests the updater's process-level support functions: the crash marker, the restart command, the
 * default data path, the themed icon fallback and the process title. Crashing and restarting need
 * whole process lifetimes, so runProbe() starts the separate updater_probe program and hands its
 * exit data and output back as a ProbeRun. The restart command itself is checked inside this
 * process through the line it logs, which leaves a restart pending until the application ends.
 * That is why the test class takes care which program path is set last.
 */
#include <bvo/updater/Updater.h>

#include "LogCapture.h"
#include "TestFiles.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

namespace {

struct ProbeRun
{
    // These defaults describe a run that did not finish: after a timeout the caller sees -1 and
    // CrashExit, so a comparison with exit code 0 fails.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString output;
    QString errors;
};

ProbeRun runProbe(const QString& dir, const QString& mode)
{
    QProcess probe;
    probe.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/updater_probe", {dir, mode});
    ProbeRun run;
    // False after 30 s or if the probe could not be started. On this early return the QProcess
    // destructor kills a probe that is still running.
    if (!probe.waitForFinished(30000))
        return run;
    run.exitCode = probe.exitCode();
    run.status = probe.exitStatus();
    run.output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(probe.readAllStandardError());
    return run;
}

} // namespace

class tst_Updater : public QObject
{
    Q_OBJECT

private slots:
    // Relies on no test in this process calling bv_set_user_preferences_path(); only the probe, a
    // process of its own, does so.
    void crashHandlerNeedsThePreferencesPath()
    {
        LogCapture log;
        QVERIFY(!bv_previous_run_crashed());
        QVERIFY(!bv_setup_crash_handler());
        QVERIFY(log.contains("bv_setup_crash_handler() : call bv_set_user_preferences_path() first", 4));
    }

    // Three runs share one directory, and the marker file carries the state between them: the
    // normal run leaves none, the aborted run leaves one, and the next run reports the crash and
    // clears it again.
    void crashMarkerAcrossRuns()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(".crash_handler_marker");

        ProbeRun run = runProbe(dir.path(), "normal");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output.trimmed(), QStringLiteral("crashed=false"));
        QVERIFY2(!QFileInfo::exists(marker), "a normal end removes the marker");

        run = runProbe(dir.path(), "abort");
        // An exit code has meaning only after a normal exit, so the status is compared here
        // instead.
        QCOMPARE(run.status, QProcess::CrashExit);
        QVERIFY2(QFileInfo::exists(marker), "an aborted run leaves it");

        run = runProbe(dir.path(), "normal");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output.trimmed(), QStringLiteral("crashed=true"));
        QVERIFY2(run.errors.contains("Previous execution crashed"), qPrintable(run.errors));
        QVERIFY(!QFileInfo::exists(marker));
    }

    void restartedChildRecordsItsArguments()
    {
        QTemporaryDir dir;
        const ProbeRun run = runProbe(dir.path(), "restart");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errors.contains("--restart   --load-configuration-from-backup"), qPrintable(run.errors));
        const QString recorded = dir.filePath("restarted-arguments");
        // runProbe() waits only for the first process. The restarted one writes its file in its
        // own time, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recorded), 20000);
        // The child gets the original arguments, then "--restart", then the extra ones.
        // "--restart" sends the probe into its recording branch, so it does not restart a second
        // time.
        const QStringList expected{dir.path(), "restart", "--restart", "--load-configuration-from-backup"};
        QTRY_COMPARE(QString::fromUtf8(readFile(recorded)).split('\n'), expected);
    }

    void restartCommand_data()
    {
        QTest::addColumn<QString>("applicationPath");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("program");
        const QString self = QCoreApplication::applicationFilePath();
        const QString harmless = QStandardPaths::findExecutable("true");
        // With a null application path the command falls back to the running executable.
        QTest::newRow("own executable") << QString() << QStringList{"--load-configuration-from-backup"} << self;
        QTest::newRow("bundle-like path started directly") << "/opt/Osmero.app" << QStringList{} << "/opt/Osmero.app";
        // Last, so that the command pending at teardown is harmless.
        QTest::newRow("other program") << harmless << QStringList{"a b", "--x"} << harmless;
    }

    void restartCommand()
    {
        QFETCH(QString, applicationPath);
        QFETCH(QStringList, extra);
        QFETCH(QString, program);
        bv_set_application_path(applicationPath);
        LogCapture log;
        QVERIFY(bv_restart_updater(extra));
        // With "/opt/Osmero.app", no extras and no arguments to the test itself, the logged line
        // is "/opt/Osmero.app   --restart". Parts are joined by three spaces and not quoted, so "a
        // b" appears as it is.
        const QStringList expected = QStringList{program} + QCoreApplication::arguments().mid(1)
            + QStringList{"--restart"} + extra;
        QCOMPARE(log.messages(3).last(), expected.join("   "));
    }

    void defaultPathLeavesTheNames()
    {
        QCoreApplication::setOrganizationName("Brenvo");
        QCoreApplication::setApplicationName("tst_Updater");
        const QString path = bv_default_path(QStandardPaths::AppDataLocation);
        // Qt normally appends the organization and application names to AppDataLocation. The
        // expected path is the directory above them, and both names must still be set after the
        // call.
        QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brenvo"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_Updater"));
        QVERIFY2(!path.contains("Brenvo") && !path.contains("tst_Updater"), qPrintable(path));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(path));
    }

    void iconFallsBackToResources()
    {
        const QImage image = bv_icon_from_theme("osmero-test").pixmap(16, 16).toImage();
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(8, 8), QColor(Qt::red));
        QVERIFY(bv_icon_from_theme("osmero-no-such-icon").pixmap(16, 16).isNull());
    }

    void processTitle()
    {
        setProcessTitle("osmero-updater-with-a-long-name");
        // Linux keeps at most 15 characters of a process name, so the title is cut right after
        // "osmero-updater-".
        QCOMPARE(readFile("/proc/self/comm").trimmed(), QByteArray("osmero-updater-"));
    }

    void cleanupTestCase()
    {
        // Whatever happened above, the restart pending at teardown is harmless.
        bv_set_application_path(QStandardPaths::findExecutable("true"));
        bv_restart_updater({});
    }
};

QTEST_MAIN(tst_Updater)
#include "tst_Updater.moc"
