#include "LogCapture.h"
#include "PluginDirectory.h"
#include "ScriptedUpdateEngine.h"
#include "TestHost.h"
#include "TestFiles.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// One installation of osmero-updater: a deployment file, its data folder
// and a plug-in directory.
class Installation
{
public:
    explicit Installation(const QByteArray& settings = QByteArray())
    {
        writeFile(deployment(), "plugins_dir = \"" + plugins.path().toUtf8() + "\"\ndata_dir = \"data\"\nsettings = {"
                                    + settings + "}\n");
    }

    QString deployment() const { return m_dir.filePath("osmero-updater.deploy"); }
    QString data(const QString& name) const { return m_dir.filePath("data/" + name); }
    QString log() const { return QString::fromUtf8(readFile(data("logs/osmero-updater.log"))); }

    // Runs the updater to its end; its exit code, -1 when it crashed or hung.
    int run(const QStringList& extra = {}) const
    {
        QProcess updater;
        updater.start(binary(), QStringList{"--deployment=" + deployment()} + extra);
        if (!updater.waitForFinished(60000)) {
            updater.kill();
            updater.waitForFinished();
            return -1;
        }
        return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
    }

    static QString binary() { return qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-updater"; }

    PluginDirectory plugins;

private:
    QTemporaryDir m_dir;
};

} // namespace

class tst_UpdaterHost : public QObject
{
    Q_OBJECT

private slots:
    void keepsPermanentSettingsAcrossRuns()
    {
        Installation first("\"game_name\" = \"Quenzo\"");
        QVERIFY(first.plugins.addPlugin("W", "data.set = { \"first.run\" = 42 }\ndata.quit = true"));
        QCOMPARE(first.run(), 0);
        QVERIFY2(first.log().contains("plugin W event 7"), qPrintable(first.log()));
        QVERIFY(QFileInfo::exists(first.data("settings.ini")));
        QVERIFY2(QFileInfo::exists(first.data("settings.ini.backup")), "a complete pass keeps a backup");
        QVERIFY2(!QFileInfo::exists(first.data(".crash_handler_marker")), "a normal end removes the marker");

        QVERIFY(first.plugins.addPlugin(
            "R", "data.read = [\"first.run\", \"game_name\", \"data_dir\", \"OsVersion\"]\ndata.quit = true"));
        QVERIFY(QFile::remove(first.plugins.path() + "/W.updaterplugin"));
        QCOMPARE(first.run(), 0);
        const QString log = first.log();
        QVERIFY2(log.contains("plugin R setting first.run=42"), qPrintable(log));
        QVERIFY(log.contains("plugin R setting game_name=Quenzo"));
        QVERIFY(log.contains("plugin R setting data_dir=" + QFileInfo(first.data("logs")).absolutePath()));
        QVERIFY(!log.contains("Previous execution crashed"));
    }

    void testHostDrivesThePluginsThroughTheEngine()
    {
        TestHost host({{"game_name", "Quenzo"}});
        QVERIFY(host.plugins().addPlugin("A", "data.engine = true\ndata.read = [\"game_name\"]"));
        LogCapture log;
        QVERIFY(host.load());
        QVERIFY(log.contains("plugin A setting game_name=Quenzo"));
        QVERIFY(host.engine()->setScript(R"({"steps":[{"state":"CheckingUpdates"},{"state":"ElevationRequested"},
                                                     {"state":"UpToDate"}]})"));
        QVERIFY(host.engine()->step());
        QVERIFY(!host.engine()->step());
        QCOMPARE(log.messages().filter("plugin A state"), (QStringList{"plugin A state 2", "plugin A state 4"}));
        QVERIFY(host.api()->call("foo"));

        // The settings manager's changes reach the plug-ins through the API.
        QSignalSpy changed(host.api(), &bvo::updater::UpdaterPluginApi::settingChanged);
        host.api()->setSetting("ui.do_not_close", true, true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("ui.do_not_close"));
    }

    void abortedRunIsNoticedNextTime()
    {
        Installation installation;
        QVERIFY(installation.plugins.addPlugin("A"));
        QProcess updater;
        updater.start(Installation::binary(), {"--deployment=" + installation.deployment()});
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("plugin A event 7"), 30000);
        QVERIFY(QFileInfo::exists(installation.data(".crash_handler_marker")));
        updater.kill();
        QVERIFY(updater.waitForFinished());

        QVERIFY(installation.plugins.addPlugin("Q", "data.quit = true"));
        QCOMPARE(installation.run(), 0);
        QCOMPARE(installation.log().count("Previous execution crashed"), 1);
    }

    void failingMandatoryPluginRestartsOnce()
    {
        Installation installation;
        QVERIFY(installation.plugins.addPlugin("M", "mandatory = true", QString()));
        // The restarted updater loads the backup, fails again and shows the
        // box instead of restarting: it waits for the user, so it is ended
        // here, whatever the checks below find.
        const QRegularExpression started("started \\(pid (\\d+)\\): .* --restart --load-configuration-from-backup");
        const auto endRestarted = qScopeGuard([&] {
            const QRegularExpressionMatch match = started.match(installation.log());
            if (match.hasMatch())
                ::kill(pid_t(match.captured(1).toLongLong()), SIGKILL);
        });
        QCOMPARE(installation.run(), 1);
        QVERIFY(installation.log().contains("--restart   --load-configuration-from-backup"));
        QTRY_VERIFY_WITH_TIMEOUT(started.match(installation.log()).hasMatch(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(installation.log().count("Required plugin error : plugin M"), 2, 30000);
        QTest::qWait(300);
        QCOMPARE(installation.log().count("--load-configuration-from-backup   "), 0);
        QCOMPARE(installation.log().count("   --restart   --load-configuration-from-backup"), 1);
    }
};

QTEST_MAIN(tst_UpdaterHost)
#include "tst_UpdaterHost.moc"
