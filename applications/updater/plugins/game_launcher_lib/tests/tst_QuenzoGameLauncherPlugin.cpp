/*
 * Loads the built Java launcher plug-in into a test host and lets it start a fake Java, or in the
 * last test a real one. The Launcher helper holds the host, the launcher plug-in and the recording
 * plug-in E. Tests call launchGame() directly or let a scripted update state trigger the starts,
 * then compare the runs the fake recorded, the events E logged and the engine's counts. Starts are
 * checked at once and ends after waiting in the event loop. Tests that need games to stay alive
 * hold the fake first and release it later.
 */
#include "FakeJava.h"

#include "LogCapture.h"
#include "ScriptedUpdateEngine.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

using bvo::updater::IGameLauncher;

namespace {

// The offer of another Java runtime after a crash: as the box shows it,
// with its link, and in plain words.
const QString reportLink = QStringLiteral(
    " If the issue persists, you can <a href='bvo://set-setting?k=launcher.java.force_embedded_version&v=1'>click "
    "here to download another version of java</a> (50MB)");
// Must stay word for word the text of reportLink without its tag. Events carry this plain form,
// the box shows the other.
const QString reportText =
    QStringLiteral(" If the issue persists, you can click here to download another version of java (50MB)");

// The launcher plug-in, loaded as the host loads it, beside plug-in E, a
// recording plug-in that logs the events it sees ("plugin E event ...") and
// accepts those of the given types.
struct Launcher
{
    // A constructor can not return a failure, so the result goes into ok, which a test checks
    // before it uses launcher(). The chain stops at the first failure, so the host loads after
    // both plug-ins were added. With "[4]" E accepts the event that follows the last normal end;
    // with "[]" it accepts nothing.
    explicit Launcher(const QVariantMap& settings, const QByteArray& eAccepts = "[4]") : host(settings)
    {
        ok = host.plugins().addPlugin(QStringLiteral("quenzogamelauncher"), "",
                                      QStringLiteral(LAUNCHER_PLUGIN))
             && host.plugins().addPlugin(QStringLiteral("E"), "data.accept = " + eAccepts) && host.load();
    }

    IGameLauncher* launcher() const { return host.api()->getObject<IGameLauncher>(); }
    // The same interface looked up as a QObject. Tests need it to connect to gameLaunched() by the
    // signal's name, as they do not know the plug-in's class.
    QObject* launcherObject() const { return host.api()->getQObject<IGameLauncher>(); }

    TestHost host;
    bool ok = false;
};

// The settings common to most launches here: which Java to run, the class to start and the name
// used in error texts. Tests add their own entries to the returned map.
QVariantMap javaSettings(const FakeJava& java)
{
    return {{"launcher.java.javapath", java.path()}, {"launcher.java.entry", "com.quenzo.Main"},
            {"game_name", "Quenzo"}};
}

} // namespace

// Each test builds its own Launcher and FakeJava, so counts start at zero and no run is shared
// between tests.
class tst_QuenzoGameLauncherPlugin : public QObject
{
    Q_OBJECT

private slots:
    void javaCommandLine_data()
    {
        // "@" stands for a private folder holding "d" with a.jar, B.zip,
        // c.jar and notes.txt, and "game" with "lib" and "natives".
        QTest::addColumn<QVariantMap>("settings");
        // The full list the fake Java must record, in order.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("workingDirectory"); // empty: the test's own
        // The fake answers the "-version" probe with success, and this option then comes before
        // the configured ones. Where Java can not be started at all, as in failedLaunch, the
        // logged command goes without it.
        const QString ignore = QStringLiteral("-XX:+IgnoreUnrecognizedVMOptions");
        // The class path takes the configured entries first and then the archives of each folder.
        // From "d" come a.jar, B.zip and c.jar, sorted without regard to case, while notes.txt is
        // left out. "launcher.options" follow the entry class, because they are the game's and not
        // Java's.
        QTest::newRow("options, class path and class path folder")
            << QVariantMap{{"launcher.java.options", QStringList{"-Xmx1g", "-Dquenzo.mode=full"}},
                           {"launcher.java.classpath", QStringList{"a.jar"}},
                           {"launcher.java.classpath_dirs", QStringList{"@/d"}},
                           {"launcher.options", QStringList{"--world", "two words"}}}
            << QStringList{ignore, "-Xmx1g", "-Dquenzo.mode=full", "-cp", "a.jar:@/d/a.jar:@/d/B.zip:@/d/c.jar",
                           "com.quenzo.Main", "--world", "two words"}
            << "";
        // Without any class path "-cp" is still passed, followed by an empty argument.
        QTest::newRow("library path just before the entry")
            << QVariantMap{{"launcher.java.library_path", QStringList{"x", "y"}}}
            << QStringList{ignore, "-cp", "", "-Djava.library.path=x:y", "com.quenzo.Main"} << "";
        // Seen from "@/game", "@/game/lib/core.jar" becomes "lib/core.jar" and "@/d/a.jar" becomes
        // "../d/a.jar". The entry "lib/../extra.jar" is already relative and is cleaned to
        // "extra.jar".
        QTest::newRow("working directory: absolute entries become relative to it")
            << QVariantMap{{"launcher.wd", "@/game"},
                           {"launcher.java.classpath", QStringList{"@/game/lib/core.jar", "lib/../extra.jar"}},
                           {"launcher.java.library_path", QStringList{"@/game/natives"}},
                           {"launcher.java.classpath_dirs", QStringList{"@/d"}}}
            << QStringList{ignore, "-cp", "lib/core.jar:extra.jar:../d/a.jar:../d/B.zip:../d/c.jar",
                           "-Djava.library.path=natives", "com.quenzo.Main"}
            << "@/game";
    }

    // Fills the private folder into the row's settings and arguments, launches once and compares
    // what the fake recorded with the row. Start, signal and count are checked before the wait,
    // the recorded run after it.
    void javaCommandLine()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QStringList, arguments);
        QFETCH(QString, workingDirectory);
        QTemporaryDir folder;
        for (const char* file : {"d/a.jar", "d/B.zip", "d/c.jar", "d/notes.txt", "game/lib/core.jar"})
            QVERIFY(writeFile(folder.filePath(file), "x"));
        QVERIFY(QDir(folder.path()).mkpath("game/natives"));
        // Takes its text by value, so the replacement works on a copy that is then returned.
        const auto fill = [&](QString text) { return text.replace('@', folder.path()); };
        FakeJava java;
        QVariantMap all = javaSettings(java);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            QStringList values = it.value().toStringList();
            for (QString& value : values)
                value = fill(value);
            // A row holds lists and plain strings, and each must reach the launcher as the type it
            // had. toStringList() makes a list of one from a string, so first() is valid in that
            // branch.
            all.insert(it.key(), it.value().type() == QVariant::StringList ? QVariant(values) : QVariant(values.first()));
        }
        for (QString& argument : arguments)
            argument = fill(argument);

        Launcher l(all);
        QVERIFY(l.ok);
        // gameLaunched() is emitted inside launchGame(), so the spy has to exist before the call.
        QSignalSpy launched(l.launcherObject(), SIGNAL(gameLaunched()));
        LogCapture log;
        QVERIFY(l.launcher()->launchGame());
        QCOMPARE(launched.count(), 1);
        QCOMPARE(l.host.engine()->gamesStartedCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 30000);
        const QList<FakeJava::Run> runs = java.runs();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().arguments, arguments);
        // Temporary folders may be reached through a link, so the canonical path is compared with
        // the folder the fake reported.
        QCOMPARE(runs.first().workingDirectory,
                 workingDirectory.isEmpty() ? QDir::currentPath() : QDir(fill(workingDirectory)).canonicalPath());
        // The filter accepts any message that contains this text, so the log line may hold more
        // around it.
        QVERIFY(!log.messages().filter(QStringLiteral("Launch %1 %2").arg(java.path(), arguments.join(' '))).isEmpty());
        QVERIFY(log.contains("Process exited with code 0", 3));
    }

    // A runtime in a game of another user's is that user's code: root's
    // updater that keeps its rights there (BV_INSTALL_AS_ROOT) probes it and
    // starts the game with that user's rights, never with root's.
    void playersRuntimeRunsWithTheirRights()
    {
        if (::geteuid() != 0)
            QSKIP("root's updater and a game of another user's need root");
        FakeJava java;
        // The fake writes its records into its own folder, so a run as user 65534 could leave none
        // there unless the folder is that user's.
        QVERIFY(java.giveTo(65534));
        QVariantMap settings = javaSettings(java);
        settings.insert("launcher.java.options", QStringList{"-Xmx1g"});
        settings.insert("launcher.wd", java.dir());
        settings.insert("GAME_USER_ID", 65534u);
        Launcher l(settings);
        QVERIFY(l.ok);
        QVERIFY(l.launcher()->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 30000);
        // runs() leaves out the "-version" probe and users() includes it, so one launch gives one
        // run here but two user ids below.
        const QList<FakeJava::Run> runs = java.runs();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().arguments,
                 (QStringList{"-XX:+IgnoreUnrecognizedVMOptions", "-Xmx1g", "-cp", "", "com.quenzo.Main"}));
        QCOMPARE(runs.first().workingDirectory, QDir(java.dir()).canonicalPath());
        // The probe of its options, then the game.
        QCOMPARE(java.users(), (QStringList{"65534", "65534"}));
    }

    // An empty Java path is refused with a text of its own. A path that can not be started gives
    // the general error and two log lines.
    void failedLaunch_data()
    {
        QTest::addColumn<QString>("javaPath");
        QTest::addColumn<QString>("event");
        // Text the log must hold as well; empty when the row expects no such line.
        QTest::addColumn<QString>("logged");
        QTest::newRow("no Java configured")
            << "" << "plugin E event 1 code 0 level 2: Java is not correctly setup." << "";
        // The two blanks after "-cp" enclose the empty class path, as the arguments are joined
        // with single blanks.
        QTest::newRow("Java that does not start")
            << "/nonexistent/java" << "plugin E event 1 code 0 level 2: Unable to launch java application com.quenzo.Main"
            << "Can not start java process /nonexistent/java -cp  com.quenzo.Main";
    }

    void failedLaunch()
    {
        QFETCH(QString, javaPath);
        QFETCH(QString, logged);
        Launcher l({{"launcher.java.javapath", javaPath}, {"launcher.java.entry", "com.quenzo.Main"}});
        QVERIFY(l.ok);
        QSignalSpy launched(l.launcherObject(), SIGNAL(gameLaunched()));
        LogCapture log;
        QVERIFY(!l.launcher()->launchGame());
        // Joining the events makes the comparison fail if there is a second one, as the text would
        // then hold a line break.
        QTEST(log.messages().filter("plugin E event").join('\n'), "event");
        if (!logged.isEmpty()) {
            // Two messages are expected for one failure: this one names the program alone, the
            // other the whole Java command.
            QVERIFY(log.contains("Can not start process /nonexistent/java", 5));
            QVERIFY(log.contains(logged, 5));
        }
        // A failed launch must look like no launch to listeners and to the engine.
        QCOMPARE(launched.count(), 0);
        QCOMPARE(l.host.engine()->gamesStartedCount(), 0);
    }

    void startAfterUpdate_data()
    {
        QTest::addColumn<QByteArray>("value"); // "-": unset
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("launches");
        // The variable asks for a number of instances, and the launcher stops at 8 however many
        // are asked for.
        QTest::newRow("20 asked, 8 at most") << QByteArray("20") << "UpToDate" << 8;
        QTest::newRow("2") << QByteArray("2") << "UpToDate" << 2;
        // A state of digits goes into the script as a number, so that it can hold several bits at
        // once.
        QTest::newRow("up to date among other bits") << QByteArray("1") << "48" << 1;
        QTest::newRow("not up to date") << QByteArray("3") << "Updating" << 0;
        QTest::newRow("0") << QByteArray("0") << "UpToDate" << 0;
        QTest::newRow("negative") << QByteArray("-1") << "UpToDate" << 0;
        // Text that is no number counts like 0 or an unset variable: nothing is started.
        QTest::newRow("text") << QByteArray("many") << "UpToDate" << 0;
        QTest::newRow("unset") << QByteArray("-") << "UpToDate" << 0;
    }

    // Lets the engine report one state and counts the games the launcher starts by itself in
    // response.
    void startAfterUpdate()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, state);
        QFETCH(int, launches);
        FakeJava java;
        // Held games can not end while the series is still being started, so the end count stays
        // at zero until all instances are released together.
        java.hold(true);
        Launcher l(javaSettings(java));
        QVERIFY(l.ok);
        // Set after the plug-in was loaded and removed right after step(), so the launcher has to
        // read it when the state arrives and not while loading.
        if (value != "-")
            qputenv("BV_START_GAME_AFTER_UPDATE", value);
        // toInt() gives 0 for a name, so "UpToDate" is put in quotes and 48 is not: the script
        // reads {"steps":[{"state":48}]}.
        const bool isNumber = state.toInt() > 0;
        QVERIFY(l.host.engine()->setScript(
            QStringLiteral(R"({"steps":[{"state":%1}]})").arg(isNumber ? state : '"' + state + '"').toUtf8()));
        l.host.engine()->step();
        qunsetenv("BV_START_GAME_AFTER_UPDATE");
        QCOMPARE(l.host.engine()->gamesStartedCount(), launches);
        java.hold(false);
        // The fakes write their records in processes of their own, so the number of runs may lag
        // behind the number of starts.
        QTRY_COMPARE_WITH_TIMEOUT(java.runs().size(), launches, 30000);
        // The engine is told of an end once, after the last instance: 8 launches still give 1, no
        // launch gives 0.
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), launches ? 1 : 0, 30000);
    }

    // Five games are asked for and the second start fails. Exactly one error event must follow;
    // going on with the series would give one for each of the remaining tries.
    void failedAutomaticStartStopsTheSeries()
    {
        FakeJava java;
        // The first game stays alive until the checks are done, so E's event list can not yet hold
        // the event of its end.
        java.hold(true);
        Launcher l(javaSettings(java));
        QVERIFY(l.ok);
        // The first game takes the program away before the series goes on.
        QVERIFY(QObject::connect(l.launcherObject(), SIGNAL(gameLaunched()), &java, SLOT(refuseStarts())));
        LogCapture log;
        qputenv("BV_START_GAME_AFTER_UPDATE", "5");
        QVERIFY(l.host.engine()->setScript(R"({"steps":[{"state":"UpToDate"}]})"));
        l.host.engine()->step();
        qunsetenv("BV_START_GAME_AFTER_UPDATE");
        QCOMPARE(l.host.engine()->gamesStartedCount(), 1);
        QCOMPARE(log.messages().filter("plugin E event"),
                 QStringList{"plugin E event 1 code 0 level 2: Unable to launch java application com.quenzo.Main"});
        java.hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 30000);
        // The first run is unharmed by the lost execute permission, since its shell was already
        // running.
        QCOMPARE(java.runs().size(), 1);
    }

    // Two instances end normally with no plug-in accepting the event, and the launcher must then
    // end the application's event loop with code 0.
    void lastNormalEndQuitsTheUpdater()
    {
        FakeJava java;
        java.hold(true);
        // Nobody accepts the all-closed event.
        Launcher l(javaSettings(java), "[]");
        QVERIFY(l.ok);
        QVERIFY(l.launcher()->launchGame());
        QVERIFY(l.launcher()->launchGame());
        LogCapture log;
        // The release waits for the event loop to run. If the games ended before exec(), a request
        // to quit could come too early to stop the loop.
        QTimer::singleShot(0, [&] { java.hold(false); });
        // Bounds the wait: if nothing quits the updater within 20 seconds, exec() returns 99 and
        // the comparison fails instead of hanging.
        QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // Both processes report their exit, but the event and the engine's count come once, for
        // the last of them.
        QCOMPARE(log.count("Process exited with code 0", 3), 2);
        QCOMPARE(log.messages().filter("plugin E event"), QStringList{"plugin E event 4"});
        QCOMPARE(l.host.engine()->gamesEndedCount(), 1);
    }

    void abnormalEnd_data()
    {
        QTest::addColumn<QString>("code");
        // Whether the Java in use lies in the game's own folder. Such a runtime gets no offer of
        // another version.
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("gameName");
        QTest::addColumn<QString>("event"); // with the error's plain text
        // The name is escaped here and the offer's link is not: "<a" in the name becomes "&lt;a",
        // while the link of reportLink stays a link. The event text keeps the name as configured.
        QTest::addColumn<QString>("html");  // what the box shows
        QTest::newRow("exit code 3")
            << "3" << false << "Quenzo" << "plugin E event 1 code 3 level 2: Quenzo did not exit correctly." + reportText
            << "Quenzo did not exit correctly." + reportLink;
        QTest::newRow("Java of the game's own")
            << "3" << true << "Quenzo" << "plugin E event 1 code 3 level 2: Quenzo did not exit correctly."
            << "Quenzo did not exit correctly.";
        // The code is 11 because SIGSEGV ended the process, and the message is the same as for a
        // plain exit code.
        QTest::newRow("crash") << "crash" << false << "Quenzo"
                               << "plugin E event 1 code 11 level 2: Quenzo did not exit correctly." + reportText
                               << "Quenzo did not exit correctly." + reportLink;
        // The name is the deployment's text: never markup in the box.
        QTest::newRow("a name that looks like markup")
            << "3" << false << "<a href='file:///etc'>Q</a> & co"
            << "plugin E event 1 code 3 level 2: <a href='file:///etc'>Q</a> & co did not exit correctly." + reportText
            << "&lt;a href='file:///etc'&gt;Q&lt;/a&gt; &amp; co did not exit correctly." + reportLink;
    }

    // Ends one game with the row's code and compares both forms of the error, the plain text in
    // the event and the markup for the box.
    void abnormalEnd()
    {
        QFETCH(QString, code);
        QFETCH(bool, embedded);
        QFETCH(QString, gameName);
        // The game's folder holds "root" and, when embedded, the runtime.
        QTemporaryDir game;
        FakeJava java;
        java.setExitCode(code);
        QVariantMap settings = javaSettings(java);
        QString javaPath = java.path();
        QVERIFY(QDir().mkpath(game.filePath(QStringLiteral("quenzo"))));
        // The runtime is placed in "jre", beside the "quenzo" folder that becomes "root", so a
        // runtime in the folder above "root" has to count as the game's own.
        if (embedded) {
            javaPath = game.filePath(QStringLiteral("jre/bin/java"));
            QVERIFY(QDir().mkpath(game.filePath(QStringLiteral("jre/bin"))));
            // QFile::copy() carries the permissions over, so the copy can be executed like the
            // original.
            QVERIFY(QFile::copy(java.path(), javaPath));
            // The copied script looks for "code" in its own folder, where setExitCode() did not
            // write it.
            QVERIFY(writeFile(game.filePath(QStringLiteral("jre/bin/code")), code.toUtf8()));
        }
        settings.insert(QStringLiteral("launcher.java.javapath"), javaPath);
        settings.insert(QStringLiteral("root"), game.filePath(QStringLiteral("quenzo")));
        settings.insert(QStringLiteral("game_name"), gameName);
        Launcher l(settings, "[]");
        QVERIFY(l.ok);
        LogCapture log;
        QVERIFY(l.launcher()->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 30000);
        QTEST(log.messages().filter("plugin E event").join('\n'), "event");
        QFETCH(QString, html);
        // Compares the whole list, so exactly one box text must have been logged.
        QCOMPARE(log.messages().filter("plugin E error html: "), QStringList{"plugin E error html: " + html});
    }

    void forwardOutput_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("forwarded") << true;
        QTest::newRow("not forwarded") << false;
    }

    // With forwarding on, the game's standard error becomes log records of its own kind; with it
    // off, no such record may appear.
    void forwardOutput()
    {
        QFETCH(bool, forward);
        FakeJava java;
        // The blanks in front and the empty line at the end test the trimming: one record with
        // "the world is broken" must remain.
        java.setStandardError("  the world is broken\n\n");
        QVariantMap settings = javaSettings(java);
        settings.insert(QStringLiteral("launcher.forward_output"), forward);
        Launcher l(settings);
        QVERIFY(l.ok);
        LogCapture log;
        QVERIFY(l.launcher()->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 30000);
        QList<bvo::LogRecord> game;
        for (const bvo::LogRecord& record : log.records()) {
            // Forwarded output is recognised by this name in place of a source file, together with
            // level 5.
            if (record.file == QLatin1String("GAME INSTANCE") && record.level == 5)
                game.append(record);
        }
        QCOMPARE(game.size(), forward ? 1 : 0);
        if (forward) {
            QCOMPARE(game.first().message, QStringLiteral("the world is broken"));
            // Output of a game has no place in the source, so line and function stay empty.
            QCOMPARE(game.first().line, 0);
            QVERIFY(game.first().function.isEmpty());
        }
    }

    // Repeats the main settings with a real virtual machine, which checks what the fake merely
    // records: that Java accepts the options and finds the class and the paths.
    void realJavaProgram()
    {
        const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
        const QString javaPath = QStandardPaths::findExecutable(QStringLiteral("java"));
        // A missing JDK is a failure here and not a skip, so the test can not drop out unnoticed.
        QVERIFY2(!javac.isEmpty() && !javaPath.isEmpty(), "the JDK is part of the setup");
        QTemporaryDir folder;
        // Prints its arguments, library path and working directory in one line and exits with its
        // first argument. With "3" and "a b" it prints "hello 3,a b from natives in" and the
        // folder, then exits with 3.
        QVERIFY(writeFile(folder.filePath("src/Hello.java"),
                          "public class Hello {\n"
                          "  public static void main(String[] args) {\n"
                          "    System.err.println(\"hello \" + String.join(\",\", args) + \" from \"\n"
                          "        + System.getProperty(\"java.library.path\") + \" in \" + System.getProperty(\"user.dir\"));\n"
                          "    System.exit(Integer.parseInt(args[0]));\n"
                          "  }\n"
                          "}\n"));
        QProcess compile;
        compile.start(javac, {"-d", folder.filePath("game/classes"), folder.filePath("src/Hello.java")});
        // Waits in place for up to two minutes; a compiler that did not start or finish in time
        // gives false.
        QVERIFY(compile.waitForFinished(120000));
        QVERIFY2(compile.exitCode() == 0, compile.readAllStandardError().constData());
        QVERIFY(QDir().mkpath(folder.filePath("game/natives")));

        // A real Java refuses to start with an unknown option such as "-XX:+NoSuchOption", so the
        // launch succeeds only if the launcher has put its ignoring option on the command line.
        Launcher l({{"launcher.java.javapath", javaPath},
                    {"launcher.java.entry", "Hello"},
                    {"launcher.java.options", QStringList{"-Xmx64m", "-XX:+NoSuchOption"}},
                    {"launcher.java.classpath", QStringList{folder.filePath("game/classes")}},
                    {"launcher.java.library_path", QStringList{folder.filePath("game/natives")}},
                    {"launcher.wd", folder.filePath("game")},
                    {"launcher.options", QStringList{"3", "a b"}},
                    {"launcher.forward_output", true},
                    {"game_name", "Quenzo"}},
                   "[]");
        QVERIFY(l.ok);
        LogCapture log;
        QVERIFY(l.launcher()->launchGame());
        QTRY_COMPARE_WITH_TIMEOUT(l.host.engine()->gamesEndedCount(), 1, 60000);
        const QString dir = QDir(folder.filePath("game")).canonicalPath();
        // "natives" instead of the full path shows that the library path was made relative to the
        // working directory and that Java still received it.
        QVERIFY2(log.contains(QStringLiteral("hello 3,a b from natives in %1").arg(dir), 5),
                 qPrintable(log.messages().join('\n')));
        QVERIFY(log.contains("Process exited with code 3", 3));
        // Exit code 3 counts as an abnormal end, and the offer is included because this Java is
        // the system's and not the game's own.
        QCOMPARE(log.messages().filter("plugin E event"),
                 QStringList{"plugin E event 1 code 3 level 2: Quenzo did not exit correctly." + reportText});
    }
};

// Provides main() and the application object whose event loop the waits and exec() above run in.
// The moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_QuenzoGameLauncherPlugin)
#include "tst_QuenzoGameLauncherPlugin.moc"
