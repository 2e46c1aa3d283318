/*
 * Runs ExecuteScriptOperation on its own, one script at a time, against a project and update
 * process from UpdateScriptFixture. Each test builds its own fixture and log capture, gives the
 * operation a script name and source, and judges the result by success(), the captured log and the
 * root's last error. What a script prints is looked up in the log under 7. run() blocks until the
 * script ends, so the abort test moves it to a second thread.
 */
#include "update/operations/ExecuteScriptOperation.h"

#include "../../tests/UpdateScriptFixture.h"
#include "LogCapture.h"

#include <QtTest>

using namespace bvo::osmero;

class tst_ExecuteScriptOperation : public QObject
{
    Q_OBJECT

private slots:
    void scriptSeesTheUpdate()
    {
        UpdateScriptFixture f;
        LogCapture log;
        // The script joins its values with "|" so that one log line shows them all. LEAK is
        // assigned without a declaration, which makes it a global that the second script can look
        // for.
        ExecuteScriptOperation operation(f.api(), "preupdate",
                                         "print([PROJECT, IS_FIRST_UPDATE, NEW_VERSION, typeof OLD_VERSION].join('|'));\n"
                                         "LEAK = 1;");
        QCOMPARE(operation.type(), UpdateOperation::Script);
        QCOMPARE(operation.toString(), QStringLiteral("Executing script preupdate"));
        operation.run();
        QVERIFY(operation.success());
        QCOMPARE(log.messages(7), QStringList{f.root.project()->name() + "|true|2|string"});
        QVERIFY(log.contains("Running script preupdate", 3));

        f.root.project()->setState(Project::FirstUpdateCompleted, true);
        // Expects "false undefined": the state set above ends the first update, and the global of
        // the first script must not be visible in the second.
        ExecuteScriptOperation second(f.api(), "postupdate", "print(IS_FIRST_UPDATE + ' ' + typeof LEAK);");
        second.run();
        QCOMPARE(log.messages(7).last(), QStringLiteral("false undefined"));
    }

    void preInstallationSeesThePresentVersion()
    {
        UpdateScriptFixture f;
        RemoteProject::Update update;
        update.version = bvo::VersionNumber("5");
        // With this flag set, NEW_VERSION must be the version the project has now, not the 5 given
        // above.
        update.preInstall = true;
        f.process->setUpdateDirectives(update);
        LogCapture log;
        ExecuteScriptOperation operation(f.api(), "preupdate", "print(NEW_VERSION);");
        operation.run();
        QCOMPARE(log.messages(7), QStringList{f.root.project()->version().toString()});
    }

    void failingScriptSetsError38()
    {
        UpdateScriptFixture f;
        LogCapture log;
        ExecuteScriptOperation operation(f.api(), "postupdate", "throw 'broken';");
        operation.run();
        QVERIFY(!operation.success());
        QCOMPARE(OsmeroError::UpdateErrorType(f.root.lastError()), OsmeroError::ScriptError);
        QCOMPARE(f.root.lastError().message(), QStringLiteral("Error while executing \"postupdate\" script"));
        QVERIFY(log.contains("Syntax Error : broken ( line 1)", 4));
    }

    void abort_data()
    {
        QTest::addColumn<bool>("beforeTheRun");
        QTest::newRow("while the script loops") << false;
        QTest::newRow("before the run begins") << true;
    }

    // abort() from the process's thread ends the script running on a
    // worker; the operation fails without an error of its own, the
    // interruption sets the run's.
    void abort()
    {
        QFETCH(bool, beforeTheRun);
        UpdateScriptFixture f;
        LogCapture log;
        ExecuteScriptOperation operation(f.api(), "preupdate", "print('looping');\nwhile (true) {}");
        // The request must be remembered until run() starts, or the endless loop would hold the
        // worker.
        if (beforeTheRun)
            operation.abort();
        QScopedPointer<QThread> worker(QThread::create([&operation] { operation.run(); }));
        worker->start();
        if (!beforeTheRun) {
            // The printed line proves that the script is running; aborting sooner could turn this
            // row into the other one.
            QTRY_VERIFY(log.contains("looping", 7));
            operation.abort();
        }
        QVERIFY2(worker->wait(5000), "the script ended");
        QVERIFY(!operation.success());
        QVERIFY(log.contains("Script aborted", 4));
        QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
        // When the abort came first, not even the script's first statement may have run.
        QCOMPARE(log.contains("looping", 7), !beforeTheRun);
    }

    void emptyScriptSucceedsSilently()
    {
        UpdateScriptFixture f;
        LogCapture log;
        ExecuteScriptOperation operation(f.api(), "install", QByteArray());
        operation.run();
        QVERIFY(operation.success());
        QVERIFY(!log.contains("Running script"));
    }
};

QTEST_GUILESS_MAIN(tst_ExecuteScriptOperation)
#include "tst_ExecuteScriptOperation.moc"
