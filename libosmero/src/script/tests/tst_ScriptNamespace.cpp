/*
 * Calls the functions of the script object api from small scripts and compares what they print
 * with the expected lines. Where a call has effects beyond its result, the test then looks at
 * those from C++: the process environment, the update groups, the policy file, the log or a
 * downloaded file. Some tests pass nullptr in place of a project's api, while those that need
 * project state, logging or downloads set up a ScriptTestProject first. Downloads come from an
 * NginxServer that the test starts itself, after placing the files it serves.
 */
#include "script/ScriptNamespace.h"

#include "NginxServer.h"
#include "ScriptTestProject.h"
#include "TestFiles.h"

#include "local/FileUpdatePolicy.h"
#include "local/ProjectDirectory.h"
#include "update/UpdateGroupManager.h"

#include <bvo/osmero/Component.h>
#include <bvo/osmero/utils/Environnement.h>

#include <QtTest>

using namespace bvo::osmero;

// The slots run one after the other in a single process, so environment variables set by one test
// stay set for the next. The tests use separate variable names for that reason to matter little.
class tst_ScriptNamespace : public QObject
{
    Q_OBJECT

private slots:
    void executeEx_data()
    {
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("expected");
        // print() writes the line end escaped: one record, one line.
        QTest::newRow("echo") << QByteArray("['/bin/echo', 'word']") << "false|0|word\\n|";
        // The status 5 leaves r.error false: that flag tells whether the program could be run, not
        // whether it succeeded.
        QTest::newRow("exit status and standard error")
            << QByteArray("['/bin/sh', '-c', 'echo oops >&2; exit 5']") << "false|5||oops\\n";
        // printf repeats its format for each argument, so the semicolons show where one ends.
        // $HOME comes out as written because no shell stands between the script and the program.
        QTest::newRow("argument with blanks stays one argument")
            << QByteArray("['/usr/bin/printf', '%s;', 'a b', '$HOME']") << "false|0|a b;$HOME;|";
        // The exit code is 0 here although nothing ran, so a script has to look at r.error before
        // it trusts the code.
        QTest::newRow("missing program") << QByteArray("['/nonexistent/program']") << "true|0||";
        QTest::newRow("empty list starts nothing") << QByteArray("[]") << "true|0||";
    }

    void executeEx()
    {
        QFETCH(QByteArray, args);
        QFETCH(QString, expected);
        // The four fields are joined with bars in a fixed order: error, exit code, standard
        // output, standard error. An empty field therefore still shows as a place between two
        // bars.
        QCOMPARE(runScript(nullptr, "var r = api.executeEx(" + args + ");\n"
                                    "print([r.error, r.exitCode, r.stdout, r.stderr].join('|'));"),
                 QStringList{expected});
    }

    void executeAndLaunch_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("expected");
        // execute returns a bare number, so negative values mark what is no exit status: -1 for an
        // empty list and -2 for a program that can not be started.
        QTest::newRow("empty list") << QByteArray("api.execute([])") << "-1";
        QTest::newRow("exit status") << QByteArray("api.execute(['/bin/sh', '-c', 'exit 3'])") << "3";
        QTest::newRow("not as admin") << QByteArray("api.execute(['/bin/sh', '-c', 'exit 4'], false)") << "4";
        QTest::newRow("missing program") << QByteArray("api.execute(['/nonexistent/program'])") << "-2";
        // Given a string instead of a list, execute splits it itself and keeps the quoted part
        // together: sh receives "exit 6" as one argument.
        QTest::newRow("command line") << QByteArray("api.execute('/bin/sh -c \"exit 6\"')") << "6";
        // Its standard input is /dev/null: a program that reads it ends at
        // once, where it waited for ever (stopped after 10 s: 124).
        QTest::newRow("a program that reads its input") << QByteArray("api.execute(['timeout', '10', 'cat'])") << "0";
        QTest::newRow("a command line that reads its input") << QByteArray("api.execute('timeout 10 cat')") << "0";
        QTest::newRow("launch empty list") << QByteArray("api.launch([])") << "false";
        // launch answers with true or false, for whether the program was started, and gives no
        // exit status.
        QTest::newRow("launch") << QByteArray("api.launch(['/bin/true'])") << "true";
    }

    void executeAndLaunch()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, expected);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        QCOMPARE(runScript(&project.api, "print(" + call + ");"), QStringList{expected});
    }

    void programOutputLogged_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QStringList>("logged"); // at level 7, the exit code last
        // The text is unescaped in stages. C++ halves the backslashes, the script engine halves
        // them again, and printf in the shell turns \033 into the escape byte, which the log must
        // show as the four characters \x1b.
        QTest::newRow("lines, an escape sequence and standard error")
            << QByteArray("api.execute(['/bin/sh', '-c', 'printf \"one\\\\033[2J\\\\ntwo\\\\n\"; echo err >&2; exit 3'])")
            << QStringList{"one\\x1b[2J", "two", "err", "3"};
        // The script engine makes a real carriage return of \r. It must appear escaped and must
        // not split the line, and the text must be logged though no line end follows it.
        QTest::newRow("a last line without its end")
            << QByteArray("api.execute(['/usr/bin/printf', 'a\\rb'])") << QStringList{"a\\rb", "0"};
        // The two blanks separate arguments and are lost in the split. echo joins its two
        // arguments with one blank.
        QTest::newRow("a command line") << QByteArray("api.execute('/bin/echo one  two')") << QStringList{"one two", "0"};
    }

    // What a program of a script writes reaches the log, line by line and
    // escaped, never the updater's own output, a terminal.
    void programOutputLogged()
    {
        QFETCH(QByteArray, call);
        QFETCH(QStringList, logged);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        // runScript returns the logged output together with the printed lines. The exit code comes
        // last because print runs only after execute has returned.
        QCOMPARE(runScript(&project.api, "print(" + call + ");"), logged);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // The parts are compared as numbers: 2 is less than 10, while as text "1.2" would come
        // after "1.10".
        QTest::newRow("lower") << "1.2" << "1.10" << -1;
        QTest::newRow("equal") << "2.0.1" << "2.0.1" << 0;
        // Versions may differ in length, and the first part that differs decides: 3 against 2.
        QTest::newRow("higher") << "3" << "2.9.9" << 1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // Both orders are asked in one script, and swapping the versions must flip the sign. The
        // row "lower" prints "-1 1", the row "equal" prints "0 0".
        QCOMPARE(runScript(nullptr, "print(api.compareVersions(" + quoted(a) + ", " + quoted(b) + ") + ' ' + "
                                    "api.compareVersions(" + quoted(b) + ", " + quoted(a) + "));"),
                 QStringList{QString::number(expected) + ' ' + QString::number(-expected)});
    }

    void environment()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        qputenv("OSMERO_SCRIPT_TEST_VAR", "from process");
        qputenv("OSMERO_SCRIPT_TEST_EMPTY", "");
        // Removed explicitly, as the test may inherit a variable of that name from whoever starts
        // it.
        qunsetenv("OSMERO_SCRIPT_TEST_UNSET");
        // The same variable gets another value in the engine's own environment. The script must
        // see this one, so the engine goes before the process.
        project.root.env()->set("OSMERO_SCRIPT_TEST_VAR", "from engine");
        LogCapture log;
        // An empty variable and an unset one must stay apart: the first gives an empty text, the
        // second undefined and one warning in the log. The last two calls show that a variable set
        // by the script is inherited by the programs it starts.
        QCOMPARE(runScript(&project.api, "print(api.env('OSMERO_SCRIPT_TEST_VAR'));\n"
                                         "print('[' + api.env('OSMERO_SCRIPT_TEST_EMPTY') + ']');\n"
                                         "print(typeof api.env('OSMERO_SCRIPT_TEST_UNSET'));\n"
                                         "api.setSystemEnv('OSMERO_SCRIPT_TEST_SET', 'inherited');\n"
                                         "print(api.executeEx(['/bin/sh', '-c', 'echo $OSMERO_SCRIPT_TEST_SET']).stdout);\n"),
                 (QStringList{"from engine", "[]", "undefined", "inherited\\n"}));
        QCOMPARE(log.count("ScriptNamespace::env(OSMERO_SCRIPT_TEST_UNSET) is null", 4), 1);
        QCOMPARE(qgetenv("OSMERO_SCRIPT_TEST_SET"), QByteArray("inherited"));
    }

    void setSystemEnvFromAnotherThread()
    {
        // Update scripts run on a worker; the variable is set on the root's thread.
        ScriptTestProject project;
        QVERIFY(project.loaded);
        QThread* rootThread = nullptr;
        QThread worker;
        QObject runner;
        // The runner now belongs to the worker, so the call made on it below is queued and runs
        // there once the worker's event loop has started.
        runner.moveToThread(&worker);
        worker.start();
        bool ok = false;
        QMetaObject::invokeMethod(&runner, [&] {
            ok = ScriptEngine(&project.api).execute("api.setSystemEnv('OSMERO_SCRIPT_TEST_THREAD', 'yes');");
            // Despite its name, this holds the thread that ran the script, the worker. It is set
            // after execute has returned and so serves as the mark that the script is done.
            rootThread = QThread::currentThread();
        });
        // This wait keeps the event loop of the main thread running. A plain blocking wait would
        // not, and a call that the worker hands over to this thread could then never finish.
        QTRY_VERIFY(rootThread);
        worker.quit();
        // The thread must have ended before the local objects are destroyed, as destroying a
        // running QThread aborts the program.
        worker.wait();
        QVERIFY(ok);
        QCOMPARE(qgetenv("OSMERO_SCRIPT_TEST_THREAD"), QByteArray("yes"));
    }

    void explore_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("suffix, top level") << "*.txt" << false << "a.txt";
        // The pattern is matched against the path relative to the folder, not the bare file name,
        // which is why * has to span the slash in sub/c.txt.
        QTest::newRow("suffix, recursive: * spans /") << "*.txt" << true << "a.txt,sub/c.txt";
        QTest::newRow("no pattern, recursive") << "" << true << "a.txt,b.bin,sub/c.txt";
        QTest::newRow("character set") << "[ab].*" << false << "a.txt,b.bin";
    }

    void explore()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, recursive);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.txt"), ""));
        QVERIFY(writeFile(dir.filePath("b.bin"), ""));
        QVERIFY(writeFile(dir.filePath("sub/c.txt"), ""));
        // The link matches *.txt and points to a regular file, yet no row expects it: explore
        // leaves symbolic links out. The folder sub is not listed either, only the file in it.
        QVERIFY(QFile::link(dir.filePath("a.txt"), dir.filePath("link.txt")));
        QCOMPARE(runScript(nullptr, "print(api.explore(" + quoted(dir.path()) + ", " + quoted(pattern) + ", "
                                        + (recursive ? "true" : "false") + ").join(','));"),
                 QStringList{expected});
    }

    void projectFunctions()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        project.root.project()->setInstalledOs(4);
        Component music("music");
        music.setOptional(true);
        project.root.project()->addComponent(music);
        // Comes after the component is added and before the script, which declares its groups in
        // the manager that this call prepares.
        project.run.resetUpdateGroups();
        LogCapture log;
        // The calls come in pairs of a good one and a bad one: a known and an unknown component, a
        // free and a taken group number, a valid and an invalid policy. A bad one is refused
        // without stopping the script.
        QCOMPARE(runScript(&project.api,
                           "print(api.osname + ' ' + api.ossep + ' ' + (api.tempDir.length > 0) + ' ' + api.modified('a'));\n"
                           "api.declareUpdateGroup(10, 'Music', ['music', 'ghost']);\n"
                           "api.declareUpdateGroup(10, 'Again', []);\n"
                           "var c = api.components();\n"
                           "for (var i = 0; i < c.length; ++i) if (c[i].name == 'music') print(c[i].optional);\n"
                           "api.setFilePolicy('data/user.cfg', 'keepifmodified');\n"
                           "api.setFilePolicy('data/other.cfg', 'sometimes');\n"
                           "api.requestRestart();\n"),
                 (QStringList{"macosx : true false", "true"}));
        const UpdateGroupPtr group = project.run.updateGroups()->fromPriority(10);
        QVERIFY(group);
        // The unknown component "ghost" costs only a warning; the group is still created and holds
        // "music".
        QVERIFY(project.run.updateGroups()->fromComponent("music"));
        QVERIFY(log.contains("Component \"ghost\" does not exist", 4));
        QVERIFY(log.contains("Can not create update group \"Again\" with id 10 ", 4));
        // A new object loads the policies from disk, which proves that setFilePolicy saved them
        // and did not just keep them in memory.
        FileUpdatePolicy policies(ProjectDirectory::projectUpdatePolicyFilePath(*project.root.project()));
        QVERIFY(policies.load());
        QCOMPARE(policies.policy("data/user.cfg"), FileUpdatePolicy::KeepIfModified);
        // The file is searched as text, so that no entry at all may exist for the refused policy
        // "sometimes", whatever policies.policy() would answer for it.
        QVERIFY(!readFile(ProjectDirectory::projectUpdatePolicyFilePath(*project.root.project())).contains("other.cfg"));
        QVERIFY(project.root.env()->isTrue("RESTART_AFTER_UPDATE"));
    }

    void hasWritePermissions()
    {
        QTemporaryDir dir;
        // Neither path exists. The answer is about whether the path could be created, so it
        // depends on the folder above it that does exist, here the temporary one.
        QCOMPARE(runScript(nullptr, "print(api.hasWritePermissions(" + quoted(dir.filePath("new/dir/file")) + "));\n"
                                    "print(api.hasWritePermissions(" + quoted(dir.filePath("new")) + "));\n"),
                 (QStringList{"true", "true"}));
        QVERIFY2(!QFileInfo::exists(dir.filePath("new")), "a look creates nothing");
        QVERIFY(!QFileInfo::exists(dir.filePath(".osmero_permission_test")));
    }

    void gamePathsNeverLeadOut_data()
    {
        QTest::addColumn<QByteArray>("call"); // GAME stands for the game's folder, URL for a file served
        QTest::addColumn<QString>("expected");
        QTest::newRow("write permissions of a missing file below a link that leads out")
            << QByteArray("api.hasWritePermissions('GAME/out/new/file')") << "false";
        QTest::newRow("write permissions of a folder below a link that leads out")
            << QByteArray("api.hasWritePermissions('GAME/out/sub')") << "false";
        // The counterpart to the refusals: a missing path inside the game is writable. Together
        // with the last row it shows that the refusals come from the links.
        QTest::newRow("write permissions of a missing file in the game")
            << QByteArray("api.hasWritePermissions('GAME/new/dir/file')") << "true";
        QTest::newRow("download below a link that leads out")
            << QByteArray("api.download('URL', 'GAME/out/new.bin')") << "false";
        QTest::newRow("download onto a link to a file outside")
            << QByteArray("api.download('URL', 'GAME/file_out')") << "false";
        QTest::newRow("download into the game") << QByteArray("api.download('URL', 'GAME/data/got.bin')") << "true";
    }

    // The studio's script asks about or writes game paths where the player
    // planted links: nothing outside the game changes, and a look makes
    // nothing.
    void gamePathsNeverLeadOut()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, expected);
        NginxServer server;
        // The file is in place before the server starts, and the server starts before its URL is
        // put into the call.
        QVERIFY(writeFile(server.rootDir() + "/served.bin", "served"));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ScriptTestProject project;
        QVERIFY(project.loaded);
        QVERIFY(project.plantLinksOut());
        const QStringList decoy = project.decoyState();
        call.replace("GAME", project.projectPath().toUtf8()).replace("URL", server.url("served.bin").toString().toUtf8());

        QCOMPARE(runScript(&project.api, "print(" + call + ");"), QStringList{expected});
        QCOMPARE(project.decoyState(), decoy);
        // Holds for every row, and matters most for the one that asks about GAME/new/dir/file: the
        // answer is true, yet no folder may be made to find it out.
        QVERIFY(!QFileInfo::exists(project.projectPath("new")));
        if (call.contains("got.bin"))
            QCOMPARE(readFile(project.projectPath("data/got.bin")), QByteArray("served"));
    }

    void javaVersion()
    {
        // A path without a Java program gives undefined, not an object with empty fields. The
        // second half needs a server Java at /usr/bin/java on the machine that runs the test.
        QCOMPARE(runScript(nullptr, "print(typeof api.javaVersion('/nonexistent/java'));\n"
                                    "var j = api.javaVersion('/usr/bin/java');\n"
                                    "print(j.path + ' ' + j.isServer + ' ' + (j.version.length > 0) + ' ' + (j.arch.length > 0));\n"),
                 (QStringList{"undefined", "/usr/bin/java true true true"}));
    }

    void download()
    {
        NginxServer server;
        // The length is given because the text holds a zero byte, where a plain C string would
        // end: 6 + 1 + 5 = 12 bytes. The script is expected to see only "before".
        QVERIFY(writeFile(server.rootDir() + "/text.txt", QByteArray("before\0after", 12)));
        QVERIFY(writeFile(server.rootDir() + "/big.bin", QByteArray(300000, 'x')));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ScriptTestProject project;
        QVERIFY(project.loaded);
        const QString target = project.work.filePath("downloads/big.bin");
        QVERIFY(writeFile(target, "previous"));
        // The form of the call decides the result: with a URL alone, download returns an object
        // with failed and data; with a target, it writes the file and returns true or false. The
        // callback keeps its last report, which must be the full size.
        const QByteArray script =
            "var r = api.download(" + quoted(server.url("text.txt").toString()) + ");\n"
            "print(r.failed + ' ' + r.data);\n"
            "print(api.download(" + quoted(server.url("status/404").toString()) + ").failed);\n"
            "var last = [0, 0];\n"
            "print(api.download(" + quoted(server.url("big.bin").toString()) + ", " + quoted(target) +
            ", function(current, total) { last = [current, total]; }));\n"
            "print(last.join('/'));\n"
            "print(api.download(" + quoted(server.url("status/404").toString()) + ", " + quoted(target) + "));\n";
        QCOMPARE(runScript(&project.api, script),
                 (QStringList{"false before", "true", "true", "300000/300000", "false"}));
        // The last download in the script failed on the same target. The file must still hold the
        // earlier one: a failure does not touch what is there.
        QCOMPARE(readFile(target), QByteArray(300000, 'x'));
    }

    void downloadIntoUncreatableDirectory()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), ""));
        ScriptTestProject project;
        QVERIFY(project.loaded);
        LogCapture log;
        // A plain file stands where a folder is needed, so the folder "below" can not be created.
        // No server is started, as the message checked is the one about the target.
        const QString target = dir.filePath("file/below/x");
        QCOMPARE(runScript(&project.api, "print(api.download('http://127.0.0.1:9/x', " + quoted(target) + "));"),
                 QStringList{"false"});
        QVERIFY(log.contains("can not create file " + target, 5));
    }
};

// A QCoreApplication is enough for these tests, and it supplies the event loop that the thread
// test above relies on.
QTEST_GUILESS_MAIN(tst_ScriptNamespace)
#include "tst_ScriptNamespace.moc"
