/*
 * Plays a small JSON script through ScriptedUpdateEngine and checks what comes out as state,
 * signals and log lines. Most checks drive the engine by hand: setScript() loads the steps, each
 * step() plays the next one, and signal spies catch what it emits before the event loop runs
 * again. One test uses start() instead and lets the event loop do the stepping. In both ways the
 * script halts at the elevation request until elevationGranted() is called. Recording of games and
 * refusal of bad scripts need no playing at all.
 */
#include "ScriptedUpdateEngine.h"

#include "LogCapture.h"

#include <QtTest>

using namespace bvo::updater;

namespace {

// Six steps, which the tests below count on in this order. A state may be given by name or by
// number: 8 is read back as Updating. The group with id -1 yields a progress of 40 / 100 = 0.4.
const QByteArray Script = R"({
  "project": "Quenzo",
  "steps": [
    { "state": "CheckingUpdates" },
    { "progress": { "step": 3, "message": "Downloading", "speed": 2048,
                    "groups": [ { "id": -1, "current": 40, "total": 100, "eta": 5000 },
                                { "id": 2002, "current": 1, "total": 4, "label": "files" } ] } },
    { "state": "ElevationRequested" },
    { "state": 8, "computation": 0.5 },
    { "result": { "error": 0, "previous": "1.0", "new": "1.1" } },
    { "state": "UpToDate" }
  ] })";

} // namespace

class tst_ScriptedUpdateEngine : public QObject
{
    Q_OBJECT

private slots:
    void stepsThroughTheScript()
    {
        ScriptedUpdateEngine engine;
        QVERIFY2(engine.setScript(Script), qPrintable(engine.errorString()));
        QCOMPARE(engine.projectName(), QStringLiteral("Quenzo"));
        // By signature, as the plug-ins connect.
        QSignalSpy states(&engine, SIGNAL(stateChanged(bvo::updater::IUpdateEngine::UpdateState)));
        QSignalSpy progress(&engine, SIGNAL(progress(bvo::osmero::Progress)));
        QSignalSpy results(&engine, SIGNAL(projectUpdated(bvo::osmero::UpdateResultPtr)));
        QSignalSpy finished(&engine, &ScriptedUpdateEngine::scriptFinished);

        QVERIFY(engine.step());
        QCOMPARE(int(engine.state()), int(IUpdateEngine::CheckingUpdates));
        QVERIFY(engine.step());
        // Read without waiting, so step() has to emit the signal before it returns; takeFirst() on
        // an empty spy would stop the test.
        const auto report = progress.takeFirst().at(0).value<bvo::osmero::Progress>();
        QCOMPARE(report.progress(-1), 0.4);
        QCOMPARE(report.eta(-1), 5000.0);
        QCOMPARE(report.label(2002), QStringLiteral("files"));
        QCOMPARE(report.message(), QStringLiteral("Downloading"));
        QCOMPARE(int(report.step()), 3);

        // False has two meanings: here the script is halted, at its end it is over.
        // isWaitingForElevation() tells them apart.
        QVERIFY2(!engine.step(), "waits for elevation");
        QVERIFY(engine.isWaitingForElevation());
        QVERIFY(!engine.step());
        // CheckingUpdates and ElevationRequested. The refused second step() must not announce the
        // state again.
        QCOMPARE(states.count(), 2);
        // A call by name succeeds only while elevationGranted stays a slot or is marked invokable.
        QVERIFY(QMetaObject::invokeMethod(&engine, "elevationGranted"));
        QVERIFY(!engine.isWaitingForElevation());
        QVERIFY(engine.step());
        QCOMPARE(int(engine.state()), int(IUpdateEngine::Updating));
        QVERIFY(engine.step());
        const auto result = results.takeFirst().at(0).value<bvo::osmero::UpdateResultPtr>();
        QCOMPARE(result->projectName, QStringLiteral("Quenzo"));
        QCOMPARE(int(result->error), 0);
        QCOMPARE(result->newVersion, bvo::VersionNumber("1.1"));
        // The last step is still played, as the new state shows, though step() already returns
        // false. A loop on step() therefore loses nothing.
        QVERIFY2(!engine.step(), "the last step ends the script");
        QCOMPARE(int(engine.state()), int(IUpdateEngine::UpToDate));
        QCOMPARE(finished.count(), 1);
    }

    void playsByItselfAfterStart()
    {
        ScriptedUpdateEngine engine;
        QVERIFY(engine.setScript(Script));
        QSignalSpy finished(&engine, &ScriptedUpdateEngine::scriptFinished);
        engine.start();
        // The engine gets here only while the event loop runs, which QTRY_VERIFY does while it
        // polls.
        QTRY_VERIFY(engine.isWaitingForElevation());
        engine.elevationGranted();
        QTRY_COMPARE(finished.count(), 1);
    }

    // Starts and ends are counted per call: two starts followed by one gamesEnded() give 2 and 1.
    // The number in the log line is no running count, as it is 1 for both starts.
    void recordsGames()
    {
        LogCapture log;
        ScriptedUpdateEngine engine;
        engine.gameStarted(IUpdateEngine::GameInstance);
        engine.gameStarted(IUpdateEngine::GameInstance);
        engine.gamesEnded(IUpdateEngine::GameInstance);
        QCOMPARE(engine.gamesStartedCount(), 2);
        QCOMPARE(engine.gamesEndedCount(), 1);
        QCOMPARE(log.count("Game started (1)"), 2);
        QVERIFY(log.contains("All games ended (1)"));
    }

    void refusesBadScripts_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        // An empty reason leaves the wording open; the test then asks only for some error text.
        QTest::newRow("not JSON") << QByteArray("{ steps: ") << "";
        QTest::newRow("not an object") << QByteArray("[1]") << "not a JSON object";
        QTest::newRow("unknown state") << QByteArray(R"({"steps":[{"state":"Dancing"}]})") << "step 0: unknown state";
        // Steps are counted from 0, so the empty second one is reported as step 1.
        QTest::newRow("empty step") << QByteArray(R"({"steps":[{"state":2},{}]})") << "step 1: nothing to play";
    }

    void refusesBadScripts()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        ScriptedUpdateEngine engine;
        // A good script goes in first, to show that a refused one leaves the project name of the
        // last accepted script in place.
        QVERIFY(engine.setScript(Script));
        QVERIFY(!engine.setScript(script));
        if (!reason.isEmpty())
            QCOMPARE(engine.errorString(), reason);
        QVERIFY(!engine.errorString().isEmpty());
        QCOMPARE(engine.projectName(), QStringLiteral("Quenzo"));
    }
};

QTEST_GUILESS_MAIN(tst_ScriptedUpdateEngine)
#include "tst_ScriptedUpdateEngine.moc"
