/*
 * Starts real child processes through the generic launcher and checks which program ran, with
 * which arguments and rights, and what plug-in E and the log were told. A launching test fills a
 * TestHost with settings, passes it to start(), opens a LogCapture and calls launchGame(). The end
 * of a game arrives through the event loop, so a test waits for the engine's count of ended games
 * before it reads what the game recorded, while a refused launch is checked at once. The last two
 * tests call the path helpers directly and need no host.
 */
#include "FakeJava.h"
#include "GameLauncherBase.h"
#include "RelativePath.h"

#include "LogCapture.h"
#include "ScriptedUpdateEngine.h"
#include "SessionKey.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using bvo::updater::GameLauncherBase;

namespace {

// The expected log text and USER variable call this account "nobody", and its primary group must
// have the same number, because the "groups" record is compared with it.
constexpr uid_t Nobody = 65534;

// A game that records, in the folder it is given, whose process it is:
// its ids, environment, working directory, standard input, open files and
// the keys it may see.
QString recordingGame(const QString& folder)
{
    // The word after the quoted script becomes $0 of "sh -c", which is how the script learns its
    // folder. The single quotes keep the script one argument when the launcher splits the command;
    // the folder is appended unquoted, so its path must hold no blanks. $$ is the shell's own
    // process id, so readlink lists the shell's open files and not its own.
    return QStringLiteral("/bin/sh -c 'd=$0; id -u > $d/uid; id -G > $d/groups; env > $d/env; pwd > $d/pwd; "
                          "readlink /proc/$$/fd/0 > $d/stdin; for f in /proc/$$/fd/*; do readlink $f; done > $d/fds; "
                          "cat /proc/keys > $d/keys' ")
           + folder;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in "_data". start() is no slot, so it is not run as a test.
class tst_GameLauncherBase : public QObject
{
    Q_OBJECT

    // The generic launcher started in a host beside plug-in E, which logs
    // the events it sees; the host's API owns the launcher.
    static GameLauncherBase* start(TestHost& host)
    {
        // E accepts event 4, the one it sees once the last game has ended normally. Both the
        // adding and the loading must succeed before a launcher is made.
        if (!host.plugins().addPlugin(QStringLiteral("E"), "data.accept = [4]") || !host.load())
            return nullptr;
        auto* launcher = new GameLauncherBase;
        // The launcher gets the host's API first and is initialised second; a false from its own
        // init() turns into a null pointer, which each caller checks.
        static_cast<bvo::updater::UpdaterPlugin*>(launcher)->init(host.api());
        return launcher->init() ? launcher : nullptr;
    }

private slots:
    void commandLine_data()
    {
        // "@" stands for the folder of the fake program, which is "root".
        QTest::addColumn<QString>("command");
        // The arguments the program must receive after the command is split, without the program
        // itself.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("quoted program and arguments")
            << "'@/my game' --fast \"two words\"" << QStringList{"--fast", "two words"};
        QTest::newRow("no shell expands anything")
            << "'@/my game' $HOME;touch\\ x `id` *" << QStringList{"$HOME;touch x", "`id`", "*"};
        // "./my game" must be looked up in "launcher.wd", as the test's own working directory
        // holds no such program.
        QTest::newRow("program relative to the working directory") << "'./my game' a" << QStringList{"a"};
    }

    // Runs the command of each row and compares what the fake program recorded with the expected
    // split.
    void commandLine()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        FakeJava program(QStringLiteral("my game"));
        // Installed without its executable bit: the launcher sets it.
        QVERIFY(QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner));
        // replace() changes command itself, so the log check below compares with the filled-in
        // path. "root" is the program's folder, which allows the launcher to set the missing
        // executable bit; without that the launch would fail.
        TestHost host({{"launcher.command", command.replace('@', program.dir())},
                       {"launcher.wd", program.dir()},
                       {"root", program.dir()}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(launcher->launchGame());
        // The program records its run before it exits, so the record is complete once the end has
        // been counted.
        QTRY_COMPARE_WITH_TIMEOUT(host.engine()->gamesEndedCount(), 1, 30000);
        QCOMPARE(program.runs().size(), 1);
        QCOMPARE(program.runs().first().arguments, arguments);
        // The log shows the command as configured, with its quotes, not the split arguments.
        QVERIFY(log.contains(QStringLiteral("launching %1     [ in %2 ]").arg(command, program.dir()), 3));
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{"plugin E event 4"});
    }

    void refusedCommand_data()
    {
        // "@" stands for the fake program's folder here too, in the command and in the event text.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("event");
        // A command of blanks alone splits into no program at all, which has a message of its own.
        QTest::newRow("empty") << "  " << "plugin E event 1 code 0 level 2: Nothing to launch";
        // Outside "root" nothing is made executable, so it cannot start.
        QTest::newRow("program outside the game")
            << "'@/outside/my game'" << "plugin E event 1 code 0 level 2: Unable to launch @/outside/my game";
    }

    // Checks that a refusal leaves three things untouched: the program's permissions, the engine's
    // count of started games and the event list, which holds just the one error.
    void refusedCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, event);
        QTemporaryDir root;
        FakeJava program(QStringLiteral("outside/my game"));
        // With no execute bit at all even root can not run the file, so the row also holds when
        // the tests run as root.
        QVERIFY(QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner));
        command.replace('@', program.dir());
        event.replace('@', program.dir());
        // "root" is another temporary folder than the program's, which puts the program outside
        // the game.
        TestHost host({{"launcher.command", command}, {"root", root.path()}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        // launchGame() reports the refusal before it returns, so no waiting is needed.
        QVERIFY(!launcher->launchGame());
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{event});
        const QFile::Permissions executable = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(!(QFile::permissions(program.path()) & executable));
        QCOMPARE(host.engine()->gamesStartedCount(), 0);
    }

    void abnormalEnd_data()
    {
        // What the fake program reads from its "code" file: a number to exit with, or "crash".
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("code 0, last instance") << "0" << QStringList{"plugin E event 4"};
        QTest::newRow("code 5") << "5" << QStringList{"plugin E event 1 code 5 level 2: The game did not exit correctly."};
        // A crash is reported with the number of its signal as the code, and SIGSEGV is 11.
        QTest::newRow("crash") << "crash"
                               << QStringList{"plugin E event 1 code 11 level 2: The game did not exit correctly."};
    }

    // A normal end of the last instance gives event 4, another end gives error event 1 instead.
    // The engine counts an ended game in both cases, so the same wait serves all rows.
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

    // Root's updater that keeps its rights in a game of another user's
    // (BV_INSTALL_AS_ROOT) starts that user's game with their rights, never
    // root's: their ids and groups, their clean environment, no file, key or
    // input of root's. Root's own game starts as it always did.
    void gameTakesItsOwnersRights_data()
    {
        QTest::addColumn<QVariant>("gameUser"); // the host's run setting; null: unset
        // Owner of the game's folder and also the user id the game must report.
        QTest::addColumn<uid_t>("uid");
        QTest::newRow("root's own game") << QVariant() << uid_t(0);
        QTest::newRow("the player's game") << QVariant(uint(Nobody)) << Nobody;
        // As a settings file gives it back.
        QTest::newRow("the player's game, the user id as text") << QVariant(QString::number(Nobody)) << Nobody;
    }

    void gameTakesItsOwnersRights()
    {
        QFETCH(QVariant, gameUser);
        QFETCH(uid_t, uid);
        if (::geteuid() != 0)
            QSKIP("root's updater and a game of another user's need root");
        QTemporaryDir base;
        // QTemporaryDir makes a folder that its owner alone may enter. Opened to 0755, it lets the
        // other user reach "game" and "record" inside it.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString game = base.filePath("game");
        const QString record = base.filePath("record");
        // The record folder must belong to the game's user, or the script could not write its
        // files there.
        QVERIFY(makeOwnedFolder(game, uid, 0755) && makeOwnedFolder(record, uid, 0755));
        // Root's: a file it holds open, a variable and a key of its session.
        const QString secret = QStringLiteral("root's secret %1").arg(::getpid());
        const QString rootsFile = base.filePath("roots-file");
        QVERIFY(writeFile(rootsFile, secret.toUtf8()));
        // Opened without O_CLOEXEC, so a child would inherit the descriptor unless the launcher
        // closes it. That is what the "fds" check below relies on.
        const int held = ::open(QFile::encodeName(rootsFile).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        qputenv("OSMERO_ROOTS_SECRET", secret.toUtf8());
        qputenv("BV_INSTALL_AS_ROOT", "1");
        // A failed QVERIFY or QCOMPARE returns from the function, so guards undo the environment;
        // otherwise later tests would run with these variables.
        const auto unset = qScopeGuard([] {
            qunsetenv("OSMERO_ROOTS_SECRET");
            qunsetenv("BV_INSTALL_AS_ROOT");
        });
        // The key object lives until the test returns, so the key exists while the game runs.
        const SessionKey key("osmero-launcher-test", secret.toUtf8());
        QVERIFY2(key.isReady(), qPrintable(key.errorString()));

        QVariantMap settings{{"launcher.command", recordingGame(record)}, {"launcher.wd", game}, {"root", game}};
        // For root's own game the setting stays absent instead of being inserted as a null value.
        if (!gameUser.isNull())
            settings.insert("GAME_USER_ID", gameUser);
        TestHost host(settings);
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(launcher->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(host.engine()->gamesEndedCount(), 1, 30000);
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{"plugin E event 4"});
        // Reads one file the script wrote, without the line break at its end.
        const auto recorded = [&record](const char* name) {
            return QString::fromLocal8Bit(readFile(record + '/' + name)).trimmed();
        };
        QCOMPARE(recorded("uid"), QString::number(uid));
        QCOMPARE(recorded("pwd"), game);
        QCOMPARE(recorded("stdin"), QStringLiteral("/dev/null"));
        const QStringList environment = recorded("env").split('\n');
        // Root's own game inherits the environment whole, the secret included. The checks after
        // this block concern a change of user alone.
        if (uid == 0) {
            QVERIFY(environment.contains("OSMERO_ROOTS_SECRET=" + secret));
            return;
        }
        QVERIFY(log.contains("Starting /bin/sh with nobody's (uid 65534) rights", 3));
        // Nobody's groups, none of root's.
        QCOMPARE(recorded("groups"), QString::number(Nobody));
        const passwd* account = ::getpwuid(Nobody);
        QVERIFY(account);
        QVERIFY(environment.contains("USER=nobody"));
        QVERIFY(environment.contains("HOME=" + QFile::decodeName(account->pw_dir)));
        // The filter looks for the secret's text anywhere in an entry, so it would also be found
        // under another variable name.
        QCOMPARE(environment.filter(secret), QStringList());
        QCOMPARE(environment.filter(QRegularExpression("^BV_")), QStringList());
        QCOMPARE(recorded("fds").split('\n').filter(rootsFile), QStringList());
        // /proc/keys lists the keys its reader may view, so the key's description must not show up
        // there.
        QVERIFY2(!recorded("keys").contains("osmero-launcher-test"), qPrintable(recorded("keys")));
    }

    // A game whose owner's rights can not be taken does not start: the
    // player is told, the log says why.
    void gameWithoutItsOwnersRightsDoesNotStart_data()
    {
        QTest::addColumn<QVariant>("gameUser");
        QTest::addColumn<bool>("closedFolder"); // the working directory is root's alone
        QTest::addColumn<QString>("why");       // after "Can not start process /bin/sh: "; {} the folder
        QTest::newRow("a setting that names no user")
            << QVariant("nobody") << false << "the setting GAME_USER_ID names no user id: \"nobody\"";
        // Needs a machine on which 54321 has no account.
        QTest::newRow("a user without account")
            << QVariant(54321u) << false
            << "Can not start /bin/sh with uid 54321's rights: no user account can be found for uid 54321";
        QTest::newRow("a folder the player may not enter")
            << QVariant(uint(Nobody)) << true
            << "Can not start /bin/sh with nobody's (uid 65534) rights: {}: Permission denied";
    }

    // A launcher that fell back to root's rights would pass the folder's barrier, and the script
    // would run. The test therefore looks for a false return, the reason in the log, one error
    // event and no trace of the script.
    void gameWithoutItsOwnersRightsDoesNotStart()
    {
        QFETCH(QVariant, gameUser);
        QFETCH(bool, closedFolder);
        QFETCH(QString, why);
        if (::geteuid() != 0)
            QSKIP("root's updater and a game of another user's need root");
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString game = base.filePath("game");
        // In the rows without a closed folder it belongs to the game's user, so the setting alone
        // can be the reason for the refusal.
        QVERIFY(makeOwnedFolder(game, closedFolder ? 0 : Nobody, closedFolder ? 0700 : 0755));
        TestHost host({{"launcher.command", recordingGame(game)}, {"launcher.wd", game}, {"GAME_USER_ID", gameUser}});
        GameLauncherBase* launcher = start(host);
        QVERIFY(launcher);
        LogCapture log;
        QVERIFY(!launcher->launchGame());
        QVERIFY2(log.contains("Can not start process /bin/sh: " + why.replace("{}", game), 5),
                 qPrintable(log.messages().join('\n')));
        // The player's message leaves out the reason, which goes to the log at level 5.
        QCOMPARE(log.messages().filter("plugin E event"),
                 QStringList{"plugin E event 1 code 0 level 2: Unable to launch /bin/sh"});
        QCOMPARE(host.engine()->gamesStartedCount(), 0);
        // "uid" is the first file the script writes, so its absence shows that the shell did not
        // get that far.
        QVERIFY(!QFileInfo::exists(game + "/uid"));
    }

    void insideDirectory_data()
    {
        // Both paths are relative to the test's temporary folder.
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
        // Apart from "game/none", the files and folders named in the rows exist, so a false there
        // comes from the location and not from a missing file.
        QVERIFY(writeFile(dir.filePath("game/jre/java"), "x") && writeFile(dir.filePath("gameX/java"), "x"));
        QVERIFY(QFile::link(dir.filePath("gameX"), dir.filePath("game/link")));
        QTEST(bvo::updater::isInsideDirectory(dir.filePath(file), dir.filePath(directory)), "inside");
    }

    void relativePaths_data()
    {
        // An empty base leaves the path as it is. With a base, "/opt/other/a.jar" seen from
        // "/opt/game" becomes "../other/a.jar", while a path that is already relative is just
        // cleaned: "lib/../a.jar" becomes "a.jar".
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("relative");
        QTest::newRow("no base") << "/opt/game/lib/a.jar" << "" << "/opt/game/lib/a.jar";
        QTest::newRow("absolute under the base") << "/opt/game/lib/a.jar" << "/opt/game" << "lib/a.jar";
        QTest::newRow("absolute beside the base") << "/opt/other/a.jar" << "/opt/game" << "../other/a.jar";
        QTest::newRow("relative is cleaned") << "lib/../a.jar" << "/opt/game" << "a.jar";
    }

    // relativePath_cpy() returns the result and relativePath() changes its argument, so the
    // copying form has to be checked first, while path still holds the row's input.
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
