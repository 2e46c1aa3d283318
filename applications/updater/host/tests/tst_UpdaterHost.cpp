#include "HostilePaths.h"
#include "LogCapture.h"
#include "PluginDirectory.h"
#include "RemoteCenterFixture.h"
#include "ScriptedUpdateEngine.h"
#include "TestHost.h"
#include "TestFiles.h"
#include "TreeState.h"
#include "UpdaterHost.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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

    void helpStartsNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        QTest::newRow("--help after a deployment") << QStringList{"<deployment>", "--help"};
    }

    // Asked for its usage, the updater prints it and ends with 0: it reads
    // no deployment, makes no data folder, loads no plug-in, opens no window.
    void helpStartsNothing()
    {
        QFETCH(QStringList, arguments);
        Installation installation;
        QVERIFY(installation.plugins.addPlugin("A"));
        arguments.replaceInStrings("<deployment>", "--deployment=" + installation.deployment());
        QProcess updater;
        updater.start(Installation::binary(), arguments);
        const bool ended = updater.waitForFinished(20000);
        if (!ended) {
            updater.kill();
            updater.waitForFinished();
        }
        QVERIFY2(ended, "the updater started instead of printing its usage");
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(updater.readAllStandardOutput());
        QVERIFY2(out.startsWith("Usage: osmero-updater [--deployment=FILE]"), qPrintable(out));
        for (const char* said : {"--load-configuration-from-backup", "--help", "Exit codes: 0"})
            QVERIFY2(out.contains(said), said);
        QVERIFY2(!QFileInfo::exists(installation.data("logs")), "the updater made its data folder");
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

    void deploymentOfTheEngine_data()
    {
        QTest::addColumn<QByteArray>("deployment");
        QTest::addColumn<QString>("error"); // empty when the deployment is usable
        const QByteArray center = "update_center = \"http://127.0.0.1:1/quenzo/\"\n";
        const QByteArray project = "project = \"quenzo\"\n";
        const QByteArray game = "game_dir = \"../Quenzo\"\n";
        QTest::newRow("all three") << center + project + game << "";
        QTest::newRow("none: the engine fails at its start") << QByteArray() << "";
        QTest::newRow("no project") << center + game << "update_center, project and game_dir go together";
        QTest::newRow("no game directory") << center + project << "update_center, project and game_dir go together";
        QTest::newRow("no center") << project + game << "update_center, project and game_dir go together";
        const QString notWeb = "update_center needs an http or https URL";
        QTest::newRow("file URL") << "update_center = \"file:///etc/\"\n" + project + game << notWeb;
        QTest::newRow("ftp URL") << "update_center = \"ftp://127.0.0.1/quenzo/\"\n" + project + game << notWeb;
        QTest::newRow("no host") << "update_center = \"http:///quenzo/\"\n" + project + game << notWeb;
        QTest::newRow("not a URL") << "update_center = \"quenzo\"\n" + project + game << notWeb;
        QTest::newRow("name with a separator")
            << center + "project = \"quenzo/x\"\n" + game
            << "project needs a plain name: " + bvo::PathGate::ruleText(bvo::PathGate::SeparatorInName);
        for (const HostilePath& hostile : hostilePaths()) {
            // The name as a quoted string of the document.
            const QByteArray quoted = QJsonDocument(QJsonArray{hostile.path}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            QTest::newRow(hostile.what)
                << center + "project = " + quoted + "\n" + game
                << (hostile.path.isEmpty() ? QString("update_center, project and game_dir go together")
                                           : "project needs a plain name: " + bvo::PathGate::ruleText(bvo::PathGate::checkName(hostile.path)));
        }
    }

    // The engine's keys: together, a web URL and a plain project name, or
    // an unusable deployment that says why. The game directory is relative
    // to the file, and seeds "root" and "launcher.wd".
    void deploymentOfTheEngine()
    {
        QFETCH(QByteArray, deployment);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString file = dir.filePath("app/osmero-updater.deploy");
        QVERIFY(writeFile(file, deployment + "data_dir = \"data\"\n"));
        bvo::updater::UpdaterHost host;
        QCOMPARE(host.configure(file), error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(host.errorString(), file + ": " + error);
            return;
        }
        if (deployment.isEmpty()) {
            QVERIFY(host.updateCenter().isEmpty());
            return;
        }
        QCOMPARE(host.updateCenter(), QUrl("http://127.0.0.1:1/quenzo/"));
        QCOMPARE(host.project(), QStringLiteral("quenzo"));
        QCOMPARE(host.gameDir(), dir.filePath("Quenzo"));
        host.createServices(false);
        QCOMPARE(host.engine()->metaObject()->className(), "bvo::updater::OsmeroUpdateEngine");
        QCOMPARE(host.api()->getSetting("root").toString(), dir.filePath("Quenzo"));
        QCOMPARE(host.api()->getSetting("launcher.wd").toString(), dir.filePath("Quenzo"));
    }

    void deploymentSettingsNameTheGameDirectoryFirst()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("osmero-updater.deploy");
        QVERIFY(writeFile(file, "update_center = \"https://updates.example/\"\nproject = \"quenzo\"\n"
                                "game_dir = \"game\"\ndata_dir = \"data\"\n"
                                "settings = { \"launcher.wd\" = \"/opt/quenzo\" }\n"));
        bvo::updater::UpdaterHost host;
        QVERIFY(host.configure(file));
        host.createServices(false);
        QCOMPARE(host.api()->getSetting("launcher.wd").toString(), QStringLiteral("/opt/quenzo"));
        QCOMPARE(host.api()->getSetting("root").toString(), dir.filePath("game"));
    }

    void stopSignalEndsTheUpdaterCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    // The signal ends the event loop: the engine stops, the plug-ins are
    // unloaded, the crash marker goes, and the next start reports no crash.
    void stopSignalEndsTheUpdaterCleanly()
    {
        QFETCH(int, signalNumber);
        Installation installation;
        QVERIFY(installation.plugins.addPlugin("A"));
        QProcess updater;
        updater.start(Installation::binary(), {"--deployment=" + installation.deployment()});
        QTRY_VERIFY_WITH_TIMEOUT(installation.log().contains("plugin A event 7"), 30000);
        QCOMPARE(::kill(pid_t(updater.processId()), signalNumber), 0);
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 128 + signalNumber);
        const QString log = installation.log();
        QVERIFY2(log.contains(QString("Signal %1 received: quitting").arg(signalNumber)), qPrintable(log));
        QVERIFY(log.contains("plugin A unloaded"));
        QVERIFY2(!QFileInfo::exists(installation.data(".crash_handler_marker")), "a stopped updater removes it");

        QVERIFY(installation.plugins.addPlugin("Q", "data.quit = true"));
        QCOMPARE(installation.run(), 0);
        QVERIFY(!installation.log().contains("Previous execution crashed"));
    }

    void gamesTakeTheGameOwnersRights_data()
    {
        QTest::addColumn<uid_t>("owner");       // of the game folder
        QTest::addColumn<QVariant>("gameUser"); // the run setting the launcher reads
        QTest::newRow("the player's game, root keeping its rights") << uid_t(65534) << QVariant(65534u);
        QTest::newRow("root's own game") << uid_t(0) << QVariant();
    }

    // Root's updater that keeps its rights in a game of another user's (its
    // file work through osmero-service) tells the launcher whose rights the
    // game takes: the owner's, as the run decided at its start.
    void gamesTakeTheGameOwnersRights()
    {
        QFETCH(uid_t, owner);
        QFETCH(QVariant, gameUser);
        if (::geteuid() != 0)
            QSKIP("root's decision for a game of another user needs root");
        QTemporaryDir dir;
        const QString game = dir.filePath("game");
        QVERIFY(makeOwnedFolder(game, owner, 0755));
        const QString file = dir.filePath("osmero-updater.deploy");
        QVERIFY(writeFile(file, "update_center = \"https://updates.example/\"\nproject = \"quenzo\"\n"
                                "game_dir = \"game\"\ndata_dir = \"data\"\n"));
        bvo::updater::UpdaterHost host;
        QVERIFY(host.configure(file));
        host.setRunRights(bvo::osmero::RunRights::keepOwn(host.gameDir()));
        host.createServices(false);
        QCOMPARE(host.api()->getSetting("GAME_USER_ID"), gameUser);
    }

    void rootTakesTheGameOwnersRights_data()
    {
        QTest::addColumn<uid_t>("owner"); // of the game folder
        QTest::addColumn<bool>("dropped");
        QTest::newRow("a player's game") << uid_t(65534) << true;
        QTest::newRow("root's game") << uid_t(0) << false;
    }

    // Started by root for a game of another user, the updater runs with that
    // user's rights from its start: its data folder, log included, is
    // theirs, in the data folder of the environment that they may write.
    void rootTakesTheGameOwnersRights()
    {
        QFETCH(uid_t, owner);
        QFETCH(bool, dropped);
        if (::geteuid() != 0)
            QSKIP("a run of root for a game of another user needs root");
        QTemporaryDir work;
        const QString game = work.filePath("game");
        const QString open = work.filePath("open");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
        QVERIFY(QDir().mkdir(game) && ::chown(QFile::encodeName(game).constData(), owner, owner) == 0);
        QVERIFY(QDir().mkdir(open) && ::chmod(QFile::encodeName(open).constData(), 01777) == 0);
        PluginDirectory plugins;
        QVERIFY(::chmod(QFile::encodeName(plugins.path()).constData(), 0755) == 0);
        QVERIFY(plugins.addPlugin("Q", "data.quit = true"));
        const QString deployment = work.filePath("osmero-updater.deploy");
        QVERIFY(writeFile(deployment, "plugins_dir = \"" + plugins.path().toUtf8()
                                          + "\"\nupdate_center = \"http://127.0.0.1:1/quenzo/\"\n"
                                            "project = \"quenzo\"\ngame_dir = \"game\"\n"));

        QProcess updater;
        updater.setEnvironment(QProcess::systemEnvironment()
                               + QStringList{"HOME=" + work.path(), "XDG_DATA_HOME=" + open});
        updater.start(Installation::binary(), {"--deployment=" + deployment});
        QVERIFY(updater.waitForFinished(60000));
        QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0,
                 updater.readAllStandardError().constData());
        const QString data = open + "/Brenvo/osmero-updater";
        const QString log = QString::fromUtf8(readFile(data + "/logs/osmero-updater.log"));
        QVERIFY2(log.contains("plugin Q event 7"), qPrintable(log));
        QCOMPARE(log.contains("Running with the rights of nobody (uid 65534), who owns " + game), dropped);
        for (const QString& path : {data, data + "/logs/osmero-updater.log"}) {
            struct stat st;
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &st) == 0, qPrintable(path));
            QCOMPARE(st.st_uid, owner);
        }
    }

    // Started by root for a game of the player's that the player may not
    // write, the updater runs with the player's rights and asks for no
    // administrator's: no update button, no osmero-service, the update
    // fails naming what the player may not write.
    void ownersRightsAskForNoAdministrator()
    {
        if (::geteuid() != 0)
            QSKIP("a run of root for a game of another user needs root");
        RemoteCenterFixture center;
        QVERIFY2(center.start() && center.beginCase(), qPrintable(center.errorString()));
        QVERIFY2(center.publish({center.gamePath("v1")}, {"--final", "1"}), qPrintable(center.errorString()));
        QTemporaryDir work;
        const QString game = work.filePath("game");
        const QString open = work.filePath("open");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
        QVERIFY(QDir().mkdir(game) && ::chown(QFile::encodeName(game).constData(), 65534, 65534) == 0);
        QVERIFY(QDir().mkdir(open) && ::chmod(QFile::encodeName(open).constData(), 01777) == 0);
        PluginDirectory plugins;
        QVERIFY(::chmod(QFile::encodeName(plugins.path()).constData(), 0755) == 0);
        QVERIFY(plugins.addPlugin("W", "data.engine = true"));
        const QString deployment = work.filePath("osmero-updater.deploy");
        QVERIFY(writeFile(deployment, "plugins_dir = \"" + plugins.path().toUtf8() + "\"\nupdate_center = \""
                                          + center.centerUrl().toString().toUtf8() + "\"\nproject = \""
                                          + center.projectName().toUtf8() + "\"\ngame_dir = \"game\"\n"));
        const QString logFile = open + "/Brenvo/osmero-updater/logs/osmero-updater.log";
        // Runs the updater until the engine's last state, or a wait for the
        // player; the log it wrote.
        const auto runToTheEnd = [&]() -> QString {
            QFile::remove(logFile);
            QProcess updater;
            updater.setEnvironment(QProcess::systemEnvironment()
                                   + QStringList{"HOME=" + work.path(), "XDG_DATA_HOME=" + open});
            updater.start(Installation::binary(), {"--deployment=" + deployment});
            const auto log = [&logFile] { return QString::fromUtf8(readFile(logFile)); };
            const bool ended = QTest::qWaitFor(
                [&] { return QRegularExpression("plugin W state (4|16|256)\\b").match(log()).hasMatch(); }, 60000);
            ::kill(pid_t(updater.processId()), SIGTERM);
            updater.waitForFinished(60000);
            return ended ? log() : QStringLiteral("No end within 60 s:\n") + log();
        };

        const QString installed = runToTheEnd();
        QVERIFY2(installed.contains("plugin W state 16"), qPrintable(installed));
        QVERIFY2(center.publish({center.gamePath("v1"), center.gamePath("v2")}, {"--final", "2"}),
                 qPrintable(center.errorString()));
        QVERIFY(::chmod(QFile::encodeName(game).constData(), 0555) == 0);
        const QString refused = runToTheEnd();
        QVERIFY2(refused.contains("Running with the rights of nobody (uid 65534), who owns " + game),
                 qPrintable(refused));
        QVERIFY2(refused.contains("plugin W state 256"), qPrintable(refused));
        QVERIFY2(!refused.contains("plugin W state 4"), "no update button");
        QVERIFY2(!refused.contains("Starting service"), "no osmero-service");
        center.endCase();
    }

    void gameFolderIsTheOneOpened_data()
    {
        QTest::addColumn<uid_t>("owner");    // of the game folder when the updater starts
        QTest::addColumn<uid_t>("putThere"); // of the folder put at its path while the plug-ins load
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("root's own game, the player's folder put there") << uid_t(0) << uid_t(65534) << QStringList();
        QTest::newRow("the player's game through osmero-service, root's install put there")
            << uid_t(65534) << uid_t(0) << QStringList{"BV_INSTALL_AS_ROOT=1"};
    }

    // Started by root, the updater opens the game folder and decides whose
    // it is before anything else, and the engine works in the folder opened
    // then: a folder of another owner put at the game's path afterwards
    // (here while the plug-ins load) is never looked at, and neither folder
    // changes.
    void gameFolderIsTheOneOpened()
    {
        QFETCH(uid_t, owner);
        QFETCH(uid_t, putThere);
        QFETCH(QStringList, environment);
        if (::geteuid() != 0)
            QSKIP("folders of other users need root");
        QTemporaryDir work;
        const QString game = work.filePath("games/game");
        const QString release = work.filePath("release");
        const auto install = [&game](uid_t folderOwner) {
            const QString settings = game + "/.osmero/project_settings";
            return writeFile(settings, "[General]\nproject_id=quenzo\n") && writeFile(game + "/data.bin", "data")
                   && ::chown(QFile::encodeName(game).constData(), folderOwner, folderOwner) == 0;
        };
        QVERIFY(install(owner));
        PluginDirectory plugins;
        QVERIFY(plugins.addPlugin("W", "data.engine = true\ndata.wait_for = \"" + release.toUtf8() + "\""));
        const QString deployment = work.filePath("osmero-updater.deploy");
        QVERIFY(writeFile(deployment, "plugins_dir = \"" + plugins.path().toUtf8()
                                          + "\"\nupdate_center = \"http://127.0.0.1:1/quenzo/\"\nproject = "
                                            "\"quenzo\"\ngame_dir = \"games/game\"\ndata_dir = \"data\"\n"));
        const QString logFile = work.filePath("data/logs/osmero-updater.log");
        const auto log = [&logFile] { return QString::fromUtf8(readFile(logFile)); };

        QProcess updater;
        updater.setEnvironment(QProcess::systemEnvironment() + environment);
        updater.start(Installation::binary(), {"--deployment=" + deployment});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("plugin W waiting"), 30000);
        QVERIFY(QDir().rename(game, game + ".decided") && install(putThere));
        const TreeState decided(game + ".decided");
        const TreeState putIn(game);
        QVERIFY(writeFile(release, ""));
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("plugin W state 256"), qPrintable(log()), 30000);
        QCOMPARE(::kill(pid_t(updater.processId()), SIGTERM), 0);
        QVERIFY(updater.waitForFinished(60000));
        // The run went on to the center with the folder it opened.
        QVERIFY2(log().contains("Can not read the project's state from the update center"), qPrintable(log()));
        QVERIFY2(!log().contains("The game folder opened at"), qPrintable(log()));
        QCOMPARE(TreeState(game + ".decided").changesSince(decided), QStringList());
        QCOMPARE(TreeState(game).changesSince(putIn), QStringList());
    }

    void unusableFolderSaysWhich_data()
    {
        QTest::addColumn<QString>("inTheWay"); // relative to the data folder: "" the data folder itself
        QTest::addColumn<bool>("folder");      // what is in the way is a folder, not a file
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on the console; {data} the data folder
        const QString moveIt = "A file stands where a folder should be: move that file away or rename it, then "
                               "start the updater again.";
        QTest::newRow("a file where the data folder should be")
            << "" << false << 1
            << "The updater can not keep its files in {data}.\n{data}: Not a directory\n" + moveIt;
        QTest::newRow("a file where its log folder should be")
            << "logs" << false << 1
            << "The updater can not keep its files in {data}/logs.\n{data}/logs: Not a directory\n" + moveIt;
        // The run goes on without its log.
        QTest::newRow("a folder where its log file should be")
            << "logs/osmero-updater.log" << true << 0 << "This run keeps no log: {data}/logs/osmero-updater.log: ";
    }

    // A folder the updater can not make ends it at once, never in silence:
    // its console says which folder, the system's word and what to do, and
    // it ends with 1 (the box that says the same needs a display). A log it
    // can not write does not end it.
    void unusableFolderSaysWhich()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, folder);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        Installation installation;
        QVERIFY(installation.plugins.addPlugin("Q", "data.quit = true"));
        const QString data = QFileInfo(installation.deployment()).absolutePath() + "/data";
        const QString blocker = inTheWay.isEmpty() ? data : data + "/" + inTheWay;
        QVERIFY(folder ? QDir().mkpath(blocker) : writeFile(blocker, "in the way"));
        QProcess updater;
        updater.setProcessChannelMode(QProcess::MergedChannels);
        updater.start(Installation::binary(), {"--deployment=" + installation.deployment()});
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        const QString output = QString::fromLocal8Bit(updater.readAll());
        QCOMPARE(updater.exitCode(), exitCode);
        // Each line of what it says is a record of its own.
        for (const QString& line : QString(said).replace("{data}", data).split('\n'))
            QVERIFY2(output.contains("] " + line), qPrintable(output));
        QVERIFY2(output.contains(QString("osmero-updater ends with code %1").arg(exitCode)), qPrintable(output));
        if (!folder)
            QCOMPARE(readFile(blocker), QByteArray("in the way"));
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
