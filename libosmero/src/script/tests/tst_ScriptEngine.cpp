/*
 * Runs small scripts through a real ScriptEngine and judges them by the result of execute(), the
 * printed lines at level 7 and the engine's complaints in the log. Cases about run-once sections
 * and output bounds load a ScriptTestProject in a private directory; the others pass a null api.
 * Functions ending in _data fill the table that the function of the same name runs through row by
 * row. The abort cases put the engine on a second thread and use semaphores to keep it alive while
 * it is being aborted.
 */
#include "script/ScriptEngine.h"
#include "script/ScriptEngineSectionsManager.h"

#include "ScriptTestProject.h"
#include "TestFiles.h"

#include <bvo/osmero/script/ScriptObjectFactoriesRegistery.h>

#include <QtTest>

#include <cerrno>
#include <csignal>

using namespace bvo::osmero;

class tst_ScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    void runOnceSectionRunsOncePerInstallation()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        const QByteArray script = "print('before');\n"
                                  "//@RUN_ONCE setup1\n"
                                  "print('setting up');\n"
                                  "//@END_RUN_ONCE\n"
                                  "print('after');\n";
        bool ok = false;
        QCOMPARE(runScript(&project.api, script, &ok), (QStringList{"before", "setting up", "after"}));
        QVERIFY(ok);
        // One completed section leaves just its id in the file, without a line end.
        QCOMPARE(readFile(project.sectionsFile()), QByteArray("setup1"));
        // runScript() makes a new engine each time, so the knowledge of setup1 has outlived the
        // first one. The notice stands where the section's own output was.
        QCOMPARE(runScript(&project.api, script, &ok),
                 (QStringList{"before", "Section setup1 already executed", "after"}));
        QVERIFY(ok);
    }

    void sectionMarkedOnlyWhenItCompletes()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        const QByteArray script = "//@RUN_ONCE risky\n"
                                  "print('trying');\n"
                                  "if (typeof attempt == 'undefined') throw 'first try fails';\n"
                                  "//@END_RUN_ONCE\n";
        bool ok = true;
        runScript(&project.api, script, &ok);
        QVERIFY(!ok);
        // Nothing defines attempt, so this run throws as well. What matters is that it prints
        // "trying" again instead of the notice about an executed section: the failed one was not
        // recorded.
        QCOMPARE(runScript(&project.api, script), QStringList{"trying"});
    }

    void sectionsFileIsReadSimplified()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        // Written before the engine exists. Blanks at the ends and runs of blanks inside an id
        // must not matter: the second line here and the padded query below both come down to
        // "other id".
        QVERIFY(writeFile(project.sectionsFile(), "  setup1  \nother   id\n"));
        QCOMPARE(runScript(&project.api, "print(_SECTION_MANAGER.has_run(' other id '));\n"
                                         "//@RUN_ONCE setup1\nprint('ran');\n//@END_RUN_ONCE\n"),
                 (QStringList{"true", "Section setup1 already executed"}));
    }

    void annotations_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("expectedResult");
        QTest::addColumn<QStringList>("printed");
        // Part of a line the log must contain; an empty text skips that check.
        QTest::addColumn<QString>("logged");
        // The first end marker names outer, although inner is the section opened last. Both must
        // count as run afterwards.
        QTest::newRow("nested sections close innermost first")
            << QByteArray("//@RUN_ONCE outer\nprint('o');\n//@RUN_ONCE inner\nprint('i');\n//@END_RUN_ONCE outer\n"
                          "//@END_RUN_ONCE\nprint(_SECTION_MANAGER.has_run('inner') + ' ' + _SECTION_MANAGER.has_run('outer'));\n")
            << true << QStringList{"o", "i", "true true"} << QString();
        QTest::newRow("a blank before the slashes is a comment")
            << QByteArray(" //@RUN_ONCE a\nprint('x');\n") << true << QStringList{"x"} << QString();
        QTest::newRow("an underscore in the id is a comment")
            << QByteArray("//@RUN_ONCE set_up\nprint('x');\n") << true << QStringList{"x"} << QString();
        QTest::newRow("no id opens the empty section")
            << QByteArray("//@RUN_ONCE\nprint('x');\n//@END_RUN_ONCE\nprint(_SECTION_MANAGER.has_run(''));\n")
            << true << QStringList{"x", "true"} << QString();
        QTest::newRow("unknown annotation dropped")
            << QByteArray("//@SOMETHING 12\nprint('x');\n") << true << QStringList{"x"}
            << QStringLiteral("SCRIPT : invalid annotation SOMETHING");
        QTest::newRow("END_RUN_ONCE without a section runs nothing and fails")
            << QByteArray("//@END_RUN_ONCE\nprint('x');\n") << false << QStringList() << QStringLiteral("Malformed script");
        QTest::newRow("unclosed section is a syntax error")
            << QByteArray("//@RUN_ONCE a\nprint('x');\n") << false << QStringList()
            << QStringLiteral("Syntax Error : SyntaxError: Parse error ( line 3)");
        QTest::newRow("line numbers count the expanded text")
            << QByteArray("//@RUN_ONCE a\n//@END_RUN_ONCE\n//@BOGUS\nnot valid(;\n") << false << QStringList()
            << QStringLiteral("( line 4)");
        // Exceptions at run time are logged with the same prefix as parse errors; the printed x
        // shows that the first line did run.
        QTest::newRow("a thrown value is an uncaught exception")
            << QByteArray("print('x');\nthrow 'boom';\n") << false << QStringList{"x"}
            << QStringLiteral("Syntax Error : boom ( line 2)");
        // Nothing is thrown here: the value of the last expression is an Error object, and that
        // alone makes execute() return false.
        QTest::newRow("an error value as the result fails quietly")
            << QByteArray("new Error('quiet')") << false << QStringList() << QString();
        QTest::newRow("empty script") << QByteArray() << true << QStringList() << QString();
        // Twelve bytes, the NUL and twelve more make 25. Without the explicit length, QByteArray
        // would stop at the NUL itself and the second print would never reach the engine.
        QTest::newRow("a NUL byte ends the script")
            << QByteArray("print('x');\n\0print('y');\n", 25) << true << QStringList{"x"} << QString();
        QTest::newRow("print without argument")
            << QByteArray("print();") << true << QStringList{"undefined"} << QString();
    }

    void annotations()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, expectedResult);
        QFETCH(QStringList, printed);
        QFETCH(QString, logged);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        // runScript() has a capture of its own and returns only level 7 lines; this outer one is
        // there for the messages at other levels.
        LogCapture log;
        // Starts as the opposite of what is expected, so the comparison below can only succeed if
        // the run has set it.
        bool ok = !expectedResult;
        QCOMPARE(runScript(&project.api, script, &ok), printed);
        QCOMPARE(ok, expectedResult);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    }

    void forceUpdate_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("expected");
        QTest::newRow("undefined") << QByteArray("") << false;
        // The text 'true' and the number 1 hold in a script's own conditions, yet only a real
        // boolean true may force an update.
        QTest::newRow("string true") << QByteArray("FORCE_UPDATE = 'true';") << false;
        QTest::newRow("number 1") << QByteArray("FORCE_UPDATE = 1;") << false;
        QTest::newRow("boolean false") << QByteArray("FORCE_UPDATE = false;") << false;
        QTest::newRow("boolean true") << QByteArray("FORCE_UPDATE = true;") << true;
    }

    void forceUpdate()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, expected);
        ScriptEngine engine(nullptr);
        QVERIFY(engine.execute(script));
        QCOMPARE(engine.forceUpdate(), expected);
    }

    void globalsSetByCaller()
    {
        ScriptEngine engine(nullptr);
        engine.setProperty("PROJECT", QScriptValue("game"));
        engine.setProperty("IS_FIRST_UPDATE", QScriptValue(true));
        LogCapture log;
        // The comparison needs its parentheses because + binds tighter than ===. It shows that
        // both names refer to one and the same constructor.
        QVERIFY(engine.execute("print(PROJECT + ' ' + IS_FIRST_UPDATE + ' ' + typeof File + ' ' + "
                               "(IniConfigurationFile === PlistConfigurationFile) + ' ' + typeof api.executeEx);"));
        QCOMPARE(log.messages(7), QStringList{"game true function true function"});
        // Printed text has no place in the C++ sources, so ScriptOutput passes 0 as its line.
        QCOMPARE(log.records().last().line, 0);
    }

    void factoriesAddObjects()
    {
        struct Factory : AbstractScriptObjectFactory
        {
            void registerObjects(QScriptEngine* engine) override
            {
                engine->globalObject().setProperty("EXTRA", 42);
            }
        };
        // The registry is static and outlives this case, so engines made by later cases get EXTRA
        // too; their scripts must not count on that name being undefined.
        ScriptObjectFactoriesRegistery::instance()->addFactory(QSharedPointer<AbstractScriptObjectFactory>(new Factory));
        QCOMPARE(runScript(nullptr, "print(EXTRA);"), QStringList{"42"});
    }

    void abortEndsARunningScript_data()
    {
        QTest::addColumn<QByteArray>("work");
        // True when the script starts a program that writes its process id to PIDFILE, so that its
        // end can be checked as well.
        QTest::addColumn<bool>("program");
        QTest::newRow("empty while") << QByteArray("while (true) {}") << false;
        QTest::newRow("empty for") << QByteArray("for (;;);") << false;
        QTest::newRow("in a function") << QByteArray("(function spin() { do {} while (1); })();") << false;
        // If the abort were an exception a script could catch, the outer loop would simply start
        // over.
        QTest::newRow("a catch that swallows")
            << QByteArray("for (;;) { try { while (true) {} } catch (e) {} }") << false;
        // Breaking out of the first loop leads straight into the second, so a single interruption
        // is not enough.
        QTest::newRow("a finally that loops on")
            << QByteArray("try { while (true) {} } finally { while (true) {} }") << false;
        // The shell writes its own process id, and exec keeps that id for sleep: the file names
        // the very process that has to be stopped.
        QTest::newRow("a program it waits for")
            << QByteArray("api.execute(['/bin/sh', '-c', 'echo $$ > PIDFILE; exec sleep 60']);") << true;
        // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either
        // and has to be stopped by other means.
        QTest::newRow("a program deaf to SIGTERM whose output it reads")
            << QByteArray("api.executeEx(['/bin/sh', '-c', 'trap \"\" TERM; echo $$ > PIDFILE; exec sleep 60']);")
            << true;
    }

    // abort() from another thread ends the script within moments, whatever
    // it loops on, and the programs it waits for with it.
    void abortEndsARunningScript()
    {
        QFETCH(QByteArray, work);
        QFETCH(bool, program);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        const QByteArray script = "print('running');\n" + work.replace("PIDFILE", pidFile.toUtf8()) + "\nprint('after');";
        LogCapture log;
        ScriptEngine* engine = nullptr; // the worker's, until `aborted` lets it go
        // The first semaphore says that `engine` is set; the second keeps the worker from
        // destroying its engine while abort() is still running on it.
        QSemaphore made, aborted;
        bool result = true;
        QScopedPointer<QThread> worker(QThread::create([&] {
            ScriptEngine own(nullptr);
            own.setAbortable();
            engine = &own;
            made.release();
            result = own.execute(script);
            aborted.acquire();
        }));
        worker->start();
        QVERIFY(made.tryAcquire(1, 10000));
        // Waits for the first printed line, so that the abort meets a script already under way; an
        // abort before the start is a case of its own.
        QTRY_VERIFY(log.contains("running", 7));
        // Without this wait the program could be stopped before it has written its id, and the
        // check at the end would have nothing to look for.
        if (program)
            QTRY_VERIFY(!readFile(pidFile).trimmed().isEmpty());

        // Neither the endless loops nor the sleep of 60 seconds can finish within the limit of 5
        // seconds, so a quick end must come from the abort.
        QElapsedTimer timer;
        timer.start();
        engine->abort();
        aborted.release();
        QVERIFY2(worker->wait(10000), "the script ended");
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!result);
        QVERIFY(log.contains("Script aborted", 4));
        QVERIFY2(!log.contains("after", 7), "nothing runs after the abort");
        if (program) {
            const pid_t pid = readFile(pidFile).trimmed().toInt();
            QVERIFY(pid > 0);
            // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means that
            // it has also been reaped, since a zombie would still be found.
            QVERIFY2(::kill(pid, 0) == -1 && errno == ESRCH, "the program was stopped");
        }
    }

    void abortedEngineRunsNothing()
    {
        ScriptEngine engine(nullptr);
        // An abort that comes before execute() must be remembered, not cleared when the run
        // begins.
        engine.abort();
        LogCapture log;
        QVERIFY(!engine.execute("print('ran');"));
        QVERIFY(log.messages(7).isEmpty());
        QVERIFY(log.contains("Script aborted", 4));
    }

    void unwritableSectionsFile()
    {
        ScriptTestProject project;
        QVERIFY(project.loaded);
        // A directory in the way makes the write fail even for root, whom file permissions would
        // not stop.
        QVERIFY(QDir().mkpath(project.sectionsFile())); // a directory where the file should be
        LogCapture log;
        runScript(&project.api, "//@RUN_ONCE a\n//@END_RUN_ONCE\n");
        QVERIFY(log.contains("Can't save script sections", 4));
    }

    void outputBounded_data()
    {
        // Each writes 2048 lines of 1023 letters and its line number: twice
        // the bound.
        QTest::addColumn<QByteArray>("script");
        // Joining 1024 empty items puts an x into each of the 1023 gaps between them.
        QTest::newRow("print") << QByteArray("var line = Array(1024).join('x');\n"
                                             "for (var i = 0; i < 2048; ++i) print(line + i);\n");
        // The same lines as above, from a shell: head yields 1023 NUL bytes and tr turns each into
        // an x. The backslashes are unescaped twice, by C++ and by the script, before tr sees its
        // \0.
        QTest::newRow("a program's output")
            << QByteArray("api.execute(['/bin/sh', '-c', "
                          "'line=$(head -c 1023 /dev/zero | tr \"\\\\0\" x); i=0; "
                          "while [ $i -lt 2048 ]; do echo $line$i; i=$((i+1)); done']);\n");
        // The print() half alone makes 1024 times 1023 letters plus 2986 digits, or 1050538
        // characters. The bound falls in its last lines, so the program must find it already used
        // up.
        QTest::newRow("both") << QByteArray("var line = Array(1024).join('x');\n"
                                            "for (var i = 0; i < 1024; ++i) print(line + i);\n"
                                            "api.execute(['/bin/sh', '-c', "
                                            "'line=$(head -c 1023 /dev/zero | tr \"\\\\0\" x); i=1024; "
                                            "while [ $i -lt 2048 ]; do echo $line$i; i=$((i+1)); done']);\n");
    }

    // A script's output fills the log up to its bound, then one line says
    // the rest is cut; the script itself runs to its end.
    void outputBounded()
    {
        QFETCH(QByteArray, script);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        LogCapture log;
        bool ok = false;
        const QStringList printed = runScript(&project.api, script + "print('end');\n", &ok);
        QVERIFY(ok);
        int logged = 0;
        for (const QString& line : printed)
            logged += line.size();
        QCOMPARE(logged, ScriptOutput::Bound);
        QCOMPARE(printed.first(), QString(1023, 'x') + "0");
        QCOMPARE(printed.at(1000), QString(1023, 'x') + "1000");
        // The script did reach this print(), as its result shows, but by then nothing more of it
        // is logged.
        QVERIFY(!printed.contains("end"));
        QCOMPARE(log.count("The script's lines passed 1048576 characters: the rest of them is not logged", 4), 1);
    }

    void enginesLinesBounded_data()
    {
        // Each calls a function whose line quotes what the script gave, in
        // a loop, with a text of 4096 letters: unbounded, `times` lines of
        // that length.
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("times");
        QTest::newRow("api.env of an unset name") << QByteArray("api.env('UNSET_' + long + i);") << 4000;
        QTest::newRow("api.declareUpdateGroup of a taken priority")
            << QByteArray("api.declareUpdateGroup(1, long + i, []);") << 4000;
        // Priorities start at 2, clear of the 1 that the test takes, so the missing component is
        // what gets reported.
        QTest::newRow("api.declareUpdateGroup with a missing component")
            << QByteArray("api.declareUpdateGroup(i + 2, 'group' + i, [long + i]);") << 4000;
        QTest::newRow("api.addNode outside the game") << QByteArray("api.addNode('../' + long + i);") << 4000;
        QTest::newRow("api.download into a path outside the game")
            << QByteArray("api.download('http://127.0.0.1:1/', '/proc/none/' + long + i);") << 4000;
        QTest::newRow("api.download of a long URL")
            << QByteArray("api.download('http://127.0.0.1:1/' + long + long + long + long + i);") << 40;
        QTest::newRow("new IniConfigurationFile of a name too long to read")
            << QByteArray("new IniConfigurationFile(api.env('PROJECT_DIR') + '/' + long + i + '.ini');") << 200;
        QTest::newRow("new PlistConfigurationFile of a name too long to read")
            << QByteArray("new PlistConfigurationFile(api.env('PROJECT_DIR') + '/' + long + i + '.plist');") << 200;
        QTest::newRow("print and api.env share the bound")
            << QByteArray("print(long + i); api.env('UNSET_' + long + i);") << 4000;
    }

    // The engine's own lines that a script's calls cause quote what the
    // script gave, cut short, and count against the script's bound: past
    // it, one line says the rest is cut. The script runs to its end.
    void enginesLinesBounded()
    {
        QFETCH(QByteArray, call);
        QFETCH(int, times);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        project.run.resetUpdateGroups();
        // Uses up priority 1, so that each declareUpdateGroup(1, ...) of the second row meets a
        // taken one.
        QVERIFY(project.api.addUpdateGroup(1, "taken"));
        LogCapture log;
        bool ok = false;
        // Joining 4097 empty items gives 4096 letters. The final throw makes the run fail after
        // the loop, and its overlong text puts the error line itself to the test.
        runScript(&project.api,
                  "var long = Array(4097).join('x');\n"
                  "for (var i = 0; i < " + QByteArray::number(times) + "; ++i) { " + call + " }\n"
                  "throw long;\n",
                  &ok);
        QVERIFY(!ok);
        qint64 logged = 0;
        int longest = 0; // of the engine's lines; printed ones are whole
        for (const bvo::LogRecord& record : log.records()) {
            logged += record.message.size();
            if (record.level != 7)
                longest = qMax(longest, record.message.size());
        }
        const QString cut("The script's lines passed 1048576 characters: the rest of them is not logged");
        // The notice about the cut comes on top of the bound, hence its length is added.
        QVERIFY2(logged <= ScriptOutput::Bound + cut.size(), qPrintable(QString::number(logged)));
        // 4000 rounds of 4096 letters are 16384000 characters, so the notice must appear exactly
        // once. The rows with 200 and 40 rounds count as 819200 and 163840 and stay below the
        // threshold; there the final error must still be logged, cut so that its prefix of 15
        // characters and the letters together fill LineLength.
        if (times * 4096 > 2 * ScriptOutput::Bound)
            QCOMPARE(log.count(cut, 4), 1);
        else
            QVERIFY(log.contains("Syntax Error : " + QString(bvo::LogBound::LineLength - 15, 'x') + "... (", 4));
        // The extra 32 characters leave room for what follows a cut text, such as the dots and the
        // line number in the error line.
        QVERIFY2(longest <= bvo::LogBound::LineLength + 32, qPrintable(QString::number(longest)));
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(tst_ScriptEngine)
#include "tst_ScriptEngine.moc"
