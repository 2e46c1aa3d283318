#include "FakeJava.h"
#include "GameLauncherBase.h"
#include "RelativePath.h"

#include "LogCapture.h"
#include "ScriptedUpdateEngine.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QtTest>

using bvo::updater::GameLauncherBase;

class tst_GameLauncherBase : public QObject
{
    Q_OBJECT

    // The generic launcher started in a host beside plug-in E, which logs
    // the events it sees; the host's API owns the launcher.
    static GameLauncherBase* start(TestHost& host)
    {
        if (!host.plugins().addPlugin(QStringLiteral("E"), "data.accept = [4]") || !host.load())
            return nullptr;
        auto* launcher = new GameLauncherBase;
        static_cast<bvo::updater::UpdaterPlugin*>(launcher)->init(host.api());
        return launcher->init() ? launcher : nullptr;
    }

private slots:
    void commandLine_data()
    {
        // "@" stands for the folder of the fake program, which is "root".
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("quoted program and arguments")
            << "'@/my game' --fast \"two words\"" << QStringList{"--fast", "two words"};
        QTest::newRow("no shell expands anything")
            << "'@/my game' $HOME;touch\\ x `id` *" << QStringList{"$HOME;touch x", "`id`", "*"};
        QTest::newRow("program relative to the working directory") << "'./my game' a" << QStringList{"a"};
    }

    void commandLine()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        FakeJava program(QStringLiteral("my game"));
        // Installed without its executable bit: the launcher sets it.
        QVERIFY(QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner));
        TestHost host({{"launcher.command", command.replace('@', program.dir())},
                       {"launcher.wd", program.dir()},
                       {"root", program.dir()}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(launcher->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(host.engine()->gamesEndedCount(), 1, 30000);
        QCOMPARE(program.runs().size(), 1);
        QCOMPARE(program.runs().first().arguments, arguments);
        QVERIFY(log.contains(QStringLiteral("launching %1     [ in %2 ]").arg(command, program.dir()), 3));
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{"plugin E event 4"});
    }

    void refusedCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("event");
        QTest::newRow("empty") << "  " << "plugin E event 1 code 0 level 2: Nothing to launch";
        // Outside "root" nothing is made executable, so it cannot start.
        QTest::newRow("program outside the game")
            << "'@/outside/my game'" << "plugin E event 1 code 0 level 2: Unable to launch @/outside/my game";
    }

    void refusedCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, event);
        QTemporaryDir root;
        FakeJava program(QStringLiteral("outside/my game"));
        QVERIFY(QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner));
        command.replace('@', program.dir());
        event.replace('@', program.dir());
        TestHost host({{"launcher.command", command}, {"root", root.path()}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(!launcher->launchGame());
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{event});
        const QFile::Permissions executable = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(!(QFile::permissions(program.path()) & executable));
        QCOMPARE(host.engine()->gamesStartedCount(), 0);
    }

    void abnormalEnd_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("code 0, last instance") << "0" << QStringList{"plugin E event 4"};
        QTest::newRow("code 5") << "5" << QStringList{"plugin E event 1 code 5 level 2: The game did not exit correctly."};
        QTest::newRow("crash") << "crash"
                               << QStringList{"plugin E event 1 code 11 level 2: The game did not exit correctly."};
    }

    void abnormalEnd()
    {
        QFETCH(QString, code);
        FakeJava program(QStringLiteral("game"));
        program.setExitCode(code);
        TestHost host({{"launcher.command", program.path()}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(launcher->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(host.engine()->gamesEndedCount(), 1, 30000);
        QTEST(log.messages().filter("plugin E event"), "events");
    }

    // The game reads nothing of the updater's: a game that reads its input
    // to the end ends, where a pipe nobody writes kept it waiting for ever.
    void gameReadsNothing()
    {
        TestHost host({{"launcher.command", "/bin/cat"}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(launcher->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(host.engine()->gamesEndedCount(), 1, 30000);
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{"plugin E event 4"});
    }

    void insideDirectory_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("inside");
        QTest::newRow("inside") << "game/jre/java" << "game" << true;
        QTest::newRow("same prefix, other folder") << "gameX/java" << "game" << false;
        QTest::newRow("through ..") << "game/../gameX/java" << "game" << false;
        QTest::newRow("through a link out of it") << "game/link/java" << "game" << false;
        QTest::newRow("missing file") << "game/none" << "game" << false;
        QTest::newRow("the folder itself") << "game" << "game" << false;
    }

    void insideDirectory()
    {
        QFETCH(QString, file);
        QFETCH(QString, directory);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("game/jre/java"), "x") && writeFile(dir.filePath("gameX/java"), "x"));
        QVERIFY(QFile::link(dir.filePath("gameX"), dir.filePath("game/link")));
        QTEST(bvo::updater::isInsideDirectory(dir.filePath(file), dir.filePath(directory)), "inside");
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("relative");
        QTest::newRow("no base") << "/opt/game/lib/a.jar" << "" << "/opt/game/lib/a.jar";
        QTest::newRow("absolute under the base") << "/opt/game/lib/a.jar" << "/opt/game" << "lib/a.jar";
        QTest::newRow("absolute beside the base") << "/opt/other/a.jar" << "/opt/game" << "../other/a.jar";
        QTest::newRow("relative is cleaned") << "lib/../a.jar" << "/opt/game" << "a.jar";
    }

    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QTEST(bvo::updater::relativePath_cpy(path, base), "relative");
        bvo::updater::relativePath(path, base);
        QTEST(path, "relative");
    }
};

QTEST_MAIN(tst_GameLauncherBase)
#include "tst_GameLauncherBase.moc"
