#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>

#include "update/UpdateProcess.h"

#include <LogCapture.h>
#include <RemoteCenterFixture.h>
#include <TestFiles.h>

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

using namespace bvo::osmero;

Q_DECLARE_METATYPE(bvo::osmero::OsmeroError::UpdateErrorType)

// The engine root's road from check to result, up to the start of an update
// process, against centers that osmero-publish wrote.
class tst_UpdateRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkFindsTheUpdate();
    void parkedFilesWaitForAnUpdate_data();
    void parkedFilesWaitForAnUpdate();
    void failedRunsEndOnce_data();
    void failedRunsEndOnce();
    void unwritableProjectFailsBeforeTheWork();
    void failedStateIsLoadedAgain();
    void changedCenterOrProjectIsReadAgain_data();
    void changedCenterOrProjectIsReadAgain();
    void eachRunReportsItsOwnError();
    void laterRunsReportTheirOwnModifications_data();
    void laterRunsReportTheirOwnModifications();
    void checkScriptDecides_data();
    void checkScriptDecides();
    void newerVersionOutranksTheCheckScript();
    void checkScriptReachesTheProcessEnvironment();
    void processVariablesReachTheEnvironment();
    void uninstallRemovesTheProjectOnly_data();
    void uninstallRemovesTheProjectOnly();
    void stopEndsTheRunAfterStopped();
    void stopAbortsALoopingCheckScript_data();
    void stopAbortsALoopingCheckScript();
    void callsDuringTheCheckScriptWaitForTheRun();
    void oneRunAtATime_data();
    void oneRunAtATime();
    void dictionaryChangedAfterTheScan_data();
    void dictionaryChangedAfterTheScan();

private:
    // Runs one check (or update) and returns its one result.
    UpdateResultPtr run(bool checkOnly);
    bool publish(const QStringList& extra = {});
    // A root of its own for the case's project, as a new start of the host.
    void newRoot();
    // Installs version 1, the only one offered, with one update run.
    void installFirstVersion();
    // Then offers version 2 to a new root.
    void offerSecondVersion();

    RemoteCenterFixture m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Osmero> m_root;
    QList<OsmeroGlobalNS::Step> m_steps;
};

void tst_UpdateRoad::initTestCase()
{
    QVERIFY2(m_center.start(), qPrintable(m_center.errorString()));
}

void tst_UpdateRoad::init()
{
    QVERIFY(m_center.beginCase());
    m_dir.reset(new QTemporaryDir);
    // Each case its own project name: the per-user cache directory is shared.
    m_center.setProjectName(QStringLiteral("road%1%2").arg(QCoreApplication::applicationPid()).arg(m_center.caseName()));
    newRoot();
}

void tst_UpdateRoad::newRoot()
{
    m_root.reset(new Osmero);
    m_steps.clear();
    connect(m_root.get(), &Osmero::step, this, [this](OsmeroGlobalNS::Step s) { m_steps << s; });
    QVERIFY(m_root->loadProject(m_center.projectName(), QDir(m_dir->filePath("game"))));
}

void tst_UpdateRoad::cleanup()
{
    if (m_root && m_root->project())
        QDir(m_root->project()->cacheDirectory()).removeRecursively();
    m_root.reset();
    m_dir.reset();
    m_center.endCase();
}

bool tst_UpdateRoad::publish(const QStringList& extra)
{
    const bool ok = m_center.publish({m_center.gamePath("v1"), m_center.gamePath("v2"), m_center.gamePath("v3")},
                                     extra);
    if (!ok)
        qWarning("%s", qPrintable(m_center.errorString()));
    return ok;
}

void tst_UpdateRoad::installFirstVersion()
{
    QVERIFY(publish({"--final", "1"}));
    m_root->setUpdateCenter(m_center.centerUrl());
    const UpdateResultPtr result = run(false);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QCOMPARE(result->newVersion.toString(), QStringLiteral("1"));
    m_steps.clear();
}

void tst_UpdateRoad::offerSecondVersion()
{
    installFirstVersion();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(publish({"--final", "2"}));
    // A root reads the state file once: the new version shows to a new one.
    newRoot();
    if (QTest::currentTestFailed())
        return;
    m_root->setUpdateCenter(m_center.centerUrl());
}

UpdateResultPtr tst_UpdateRoad::run(bool checkOnly)
{
    QSignalSpy finished(m_root.get(), &Osmero::finished);
    if (checkOnly)
        m_root->checkUpdate();
    else
        m_root->update();
    if (finished.isEmpty() && !finished.wait(20000))
        return UpdateResultPtr();
    QTest::qWait(50); // a second finished() would show here
    if (finished.size() != 1)
        return UpdateResultPtr();
    return finished.first().first().value<UpdateResultPtr>();
}

// A fresh project against a center with three versions: an update is
// needed, the steps and the update center URL are recorded, nothing is
// installed or deleted by a check.
void tst_UpdateRoad::checkFindsTheUpdate()
{
    QVERIFY(publish());
    m_root->setUpdateCenter(m_center.centerUrl());
    LogCapture log;
    const UpdateResultPtr result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(result->needUpdate);
    QVERIFY(!result->previousVersion.isValid());
    QCOMPARE(result->projectName, m_center.projectName());
    QCOMPARE(m_steps, (QList<OsmeroGlobalNS::Step>{OsmeroGlobalNS::CheckingUpdate, OsmeroGlobalNS::RemoteProjectLoaded}));
    QVERIFY(log.contains("Repo url changed, forcing update", 3));
    QVERIFY(log.contains("check only => will not proceed update", 0));
    QCOMPARE(m_root->project()->setting("uc_url").toString(), m_center.centerUrl().toString());
    QVERIFY(m_root->project()->state().testFlag(Project::NeedUpdate));
    QCOMPARE(m_root->project()->components().size(), 1);
    QVERIFY(m_root->project()->components().first().isActivated());
    QVERIFY(!result->downloads.isEmpty());
    QStringList installed = QDir(m_dir->filePath("game")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    installed.removeAll(".osmero");
    QCOMPARE(installed, QStringList());
}

void tst_UpdateRoad::parkedFilesWaitForAnUpdate_data()
{
    QTest::addColumn<bool>("checkOnly");
    QTest::addColumn<bool>("removable"); // the folder lets this user delete
    QTest::newRow("check") << true << true;
    QTest::newRow("check of a folder only root may change") << true << false;
    QTest::newRow("update") << false << true;
}

// Files an earlier run parked in ".osmero/to_remove/" go when a run updates
// the project; a check deletes nothing and asks for no elevation.
void tst_UpdateRoad::parkedFilesWaitForAnUpdate()
{
    QFETCH(bool, checkOnly);
    QFETCH(bool, removable);
    if (!removable && ::geteuid() == 0)
        QSKIP("root deletes from a read-only folder");
    QVERIFY(publish());
    m_root->setUpdateCenter(m_center.centerUrl());
    const QString parked = m_dir->filePath("game/.osmero/to_remove");
    QVERIFY(writeFile(parked + "/4711", "old"));
    if (!removable)
        QVERIFY(QFile::setPermissions(parked, QFile::ReadOwner | QFile::ExeOwner));
    LogCapture log;
    const UpdateResultPtr result = run(checkOnly);
    QFile::setPermissions(parked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QCOMPARE(QFileInfo::exists(parked + "/4711"), checkOnly);
    // A clean-up that failed would have asked osmero-service, which is
    // absent here, and said so.
    QVERIFY(!log.contains("can not remove " + parked));
}

void tst_UpdateRoad::failedRunsEndOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("checkOnly");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("message"); // how the error's message begins
    QTest::newRow("no update center") << "none" << true << 1024 << "null uc" << 1 << "No update center is set";
    QTest::newRow("no update center, update")
        << "none" << false << 1024 << "null uc" << 1 << "No update center is set";
    QTest::newRow("no state file") << "empty" << true << 404 << "" << 1 << "Can not download http://";
    QTest::newRow("no project") << "no project" << false << 1024 << "Checking updates..." << 0
                                << "No project is loaded";
}

// Every failed run ends with one finished() carrying its error, which says
// what failed.
void tst_UpdateRoad::failedRunsEndOnce()
{
    QFETCH(QString, setup);
    QFETCH(bool, checkOnly);
    QFETCH(int, error);
    QFETCH(QString, logged);
    QFETCH(int, steps);
    QFETCH(QString, message);
    if (setup == "empty")
        m_root->setUpdateCenter(m_center.centerUrl());
    if (setup == "no project") {
        m_root.reset(new Osmero);
        m_root->setUpdateCenter(m_center.centerUrl());
    }
    LogCapture log;
    const UpdateResultPtr result = run(checkOnly);
    QVERIFY(result);
    QCOMPARE(int(result->error), error);
    QVERIFY(!result->needUpdate);
    QVERIFY2(result->error.message().startsWith(message), qPrintable(result->error.message()));
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    if (setup != "no project")
        QCOMPARE(m_steps.size(), steps);
}

// A project that this process can not write, and no osmero-service to do
// it: a check runs as usual, an update fails before it fetches anything
// past the state document, naming the directory and why.
void tst_UpdateRoad::unwritableProjectFailsBeforeTheWork()
{
    QVERIFY(publish({"--final", "1"}));
    // Root writes anywhere: a file on the way stops even root.
    const QString blocked = m_dir->filePath("blocked");
    QVERIFY(writeFile(blocked, "a file where a directory should be"));
    const QString game = blocked + "/game";
    m_root.reset(new Osmero);
    m_root->loadProject(m_center.projectName(), QDir(game));
    QVERIFY(m_root->project());
    m_root->setUpdateCenter(m_center.centerUrl());

    const UpdateResultPtr check = run(true);
    QVERIFY(check);
    QCOMPARE(int(check->error), 0);
    QVERIFY(check->needUpdate);

    const int before = m_center.server().requests().size();
    const UpdateResultPtr update = run(false);
    QVERIFY(update);
    QCOMPARE(int(update->error), int(OsmeroError::WriteError));
    QCOMPARE(update->error.message(), QStringLiteral("Can't write %1 to disk").arg(game));
    QCOMPARE(update->error.cause(), game + ": " + QString::fromLocal8Bit(strerror(ENOTDIR)));
    for (const NginxServer::Request& request : m_center.server().requests().mid(before))
        QVERIFY2(request.uri.endsWith("/state.ici"), qPrintable(request.uri));
}

void tst_UpdateRoad::changedCenterOrProjectIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("update center set again") << "center";
    QTest::newRow("project loaded again") << "project";
}

// Version 1 installed by a root; the center then offers version 2 and the
// host sets the update center or loads the project again: the root's next
// check judges by what the center says now, never by the remote project an
// earlier run read.
void tst_UpdateRoad::changedCenterOrProjectIsReadAgain()
{
    QFETCH(QString, change);
    installFirstVersion();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(publish({"--final", "2"}));
    if (change == "center")
        m_root->setUpdateCenter(m_center.centerUrl());
    else
        QVERIFY(m_root->loadProject(m_center.projectName(), QDir(m_dir->filePath("game"))));
    QVERIFY2(!m_root->remoteProject(), "the root shows what an earlier project or center had");
    const UpdateResultPtr result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(result->needUpdate);
    QCOMPARE(result->newVersion.toString(), QStringLiteral("1"));
    QVERIFY(m_root->remoteProject());
    QVERIFY(m_root->remoteProject()->hasUpdate());
}

// A state file that failed to load is loaded again by the next run: what
// the failed load left must never read as "up to date".
void tst_UpdateRoad::failedStateIsLoadedAgain()
{
    m_root->setUpdateCenter(m_center.centerUrl());
    UpdateResultPtr result = run(true);
    QVERIFY(result);
    QVERIFY(int(result->error) != 0);
    QVERIFY(m_root->requestsMonitoring()->hasFailedRequests());

    QVERIFY(publish());
    result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(result->needUpdate);
    QCOMPARE(m_root->remoteProject()->finalVersions().size(), 3);
    // The run forgot the earlier run's failed download.
    QVERIFY(!m_root->requestsMonitoring()->hasFailedRequests());
}

// The last error is cleared as a run starts: a good run after a failed one
// reports no error, a failing run after a good one reports its own.
void tst_UpdateRoad::eachRunReportsItsOwnError()
{
    UpdateResultPtr result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 1024);

    QVERIFY(publish());
    m_root->setUpdateCenter(m_center.centerUrl());
    result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(!m_root->hasError());

    m_root->setError(OsmeroError::DownloadError, "left by someone");
    result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
}

void tst_UpdateRoad::laterRunsReportTheirOwnModifications_data()
{
    QTest::addColumn<bool>("checkOnly");
    QTest::newRow("check") << true;
    QTest::newRow("up-to-date update") << false;
}

// The window's updater runs one root several times: a run that changes
// nothing reports no changes, whatever an earlier run of the root changed,
// and a finished run's process goes with its run.
void tst_UpdateRoad::laterRunsReportTheirOwnModifications()
{
    QFETCH(bool, checkOnly);
    QVERIFY(publish({"--final", "1"}));
    m_root->setUpdateCenter(m_center.centerUrl());
    UpdateResultPtr result = run(false);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(!result->modifications.isEmpty());

    result = run(checkOnly);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(!result->needUpdate);
    QCOMPARE(result->newVersion.toString(), QStringLiteral("1"));
    QCOMPARE(result->modifications, ModifiedFiles());
    QTRY_VERIFY2(m_root->findChildren<UpdateProcess*>().isEmpty(), "the update's process outlives its run");
}

void tst_UpdateRoad::checkScriptDecides_data()
{
    QTest::addColumn<QByteArray>("script"); // "<folder>": a folder stands there
    QTest::addColumn<bool>("checkOnly");
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("logged"); // "%project" stands for the project name
    QTest::addColumn<int>("level");

    const QByteArray forced = "print('checking ' + PROJECT);\nFORCE_UPDATE = true;\n";
    QTest::newRow("no script") << QByteArray() << true << false << false << "Up to date :1" << 3;
    QTest::newRow("true: check") << forced << true << true << false << "checking %project" << 7;
    QTest::newRow("true: update") << forced << false << true << false << "Starting update process" << 3;
    QTest::newRow("false") << QByteArray("FORCE_UPDATE = false;\n") << true << false << false << "Up to date :1" << 3;
    QTest::newRow("string true") << QByteArray("FORCE_UPDATE = 'true';\n") << true << false << false
                                 << "Up to date :1" << 3;
    QTest::newRow("number 1: update") << QByteArray("FORCE_UPDATE = 1;\n") << false << false << false
                                      << "Up to date :1" << 3;
    QTest::newRow("syntax error") << QByteArray("FORCE_UPDATE = (;\n") << true << true << true
                                  << "Syntax Error : SyntaxError" << 4;
    QTest::newRow("throws") << QByteArray("FORCE_UPDATE = false;\nthrow new Error('no disk');\n") << true << true
                            << true << "Syntax Error : Error: no disk ( line 2)" << 4;
    QTest::newRow("throws: update") << QByteArray("throw 'broken';\n") << false << true << true << "Starting update process" << 3;
    QTest::newRow("unreadable") << QByteArray("<folder>") << true << true << true << "Running check script" << 3;
}

// An installed, up-to-date project: the check script in its system
// directory decides. Only the boolean true forces the update; a script that
// is there but can not be read or run forces it too, after its own line.
void tst_UpdateRoad::checkScriptDecides()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, checkOnly);
    QFETCH(bool, needUpdate);
    QFETCH(bool, failing);
    QFETCH(QString, logged);
    QFETCH(int, level);
    installFirstVersion();
    if (QTest::currentTestFailed())
        return;

    const QString path = m_root->project()->systemDirectory().filePath("script/check");
    if (script == "<folder>")
        QVERIFY(QDir().mkpath(path + "/inside"));
    else if (!script.isEmpty())
        QVERIFY(writeFile(path, script));
    LogCapture log;
    const UpdateResultPtr result = run(checkOnly);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY2(log.contains(logged.replace("%project", m_center.projectName()), level),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("Running check script", 3));
    QCOMPARE(log.contains("Can't run check script, forcing update", 5), failing);
    QCOMPARE(m_steps.contains(OsmeroGlobalNS::Updating), needUpdate && !checkOnly);
    QCOMPARE(result->needUpdate, needUpdate && checkOnly);
    // The version before the run's update, only when none was needed.
    QCOMPARE(result->previousVersion.isValid(), !needUpdate);
    if (!needUpdate)
        QCOMPARE(result->previousVersion.toString(), QStringLiteral("1"));
    // A completed update clears the flag again.
    if (checkOnly)
        QCOMPARE(m_root->project()->state().testFlag(Project::NeedUpdate), needUpdate);
}

// A newer version outranks the check script: a check still runs it but
// its false hides nothing, and an update does not run it at all.
void tst_UpdateRoad::newerVersionOutranksTheCheckScript()
{
    offerSecondVersion();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(m_root->project()->systemDirectory().filePath("script/check"),
                      "print('check ran');\nFORCE_UPDATE = false;\n"));
    LogCapture log;
    UpdateResultPtr result = run(true);
    QVERIFY(result);
    QVERIFY(result->needUpdate);
    QVERIFY(log.contains("check ran", 7));

    log.clear();
    result = run(false);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QCOMPARE(result->newVersion.toString(), QStringLiteral("2"));
    QVERIFY(!log.contains("Running check script"));
    QVERIFY(!log.contains("check ran"));
}

// The check script runs on the root's thread, where the engine's calls
// that must run there (the process environment) are made directly.
void tst_UpdateRoad::checkScriptReachesTheProcessEnvironment()
{
    QVERIFY(publish({"--final", "1"}));
    m_root->setUpdateCenter(m_center.centerUrl());
    QVERIFY(writeFile(m_root->project()->systemDirectory().filePath("script/check"),
                      "api.setSystemEnv('OSMERO_ROAD_CHECK', 'from ' + PROJECT);\n"));
    qunsetenv("OSMERO_ROAD_CHECK");
    const UpdateResultPtr result = run(true);
    const QByteArray value = qgetenv("OSMERO_ROAD_CHECK");
    qunsetenv("OSMERO_ROAD_CHECK");
    QVERIFY(result);
    QCOMPARE(QString::fromLocal8Bit(value), "from " + m_center.projectName());
}

// "BV_" process variables reach the engine environment without the prefix
// at the start of a run.
void tst_UpdateRoad::processVariablesReachTheEnvironment()
{
    qputenv("BV_ROAD_TEST_KEY", "yes");
    run(true);
    qunsetenv("BV_ROAD_TEST_KEY");
    QCOMPARE(m_root->env()->get("ROAD_TEST_KEY").toString(), QStringLiteral("yes"));
}

void tst_UpdateRoad::uninstallRemovesTheProjectOnly_data()
{
    QTest::addColumn<QString>("swap"); // what takes the game's place once the project is loaded
    QTest::addColumn<bool>("removed");
    QTest::newRow("the game as loaded") << "none" << true;
    QTest::newRow("the game moved away, a link to a project in its place") << "link" << false;
    QTest::newRow("the game moved away, another project in its place") << "folder" << false;
}

// "UNINSTALL" runs an update towards nothing, for a check too, and then
// removes the project directory, and nothing beside it: only the folder
// the project was loaded from, never what its path leads to later.
void tst_UpdateRoad::uninstallRemovesTheProjectOnly()
{
    QFETCH(QString, swap);
    QFETCH(bool, removed);
    QVERIFY(publish());
    m_root->setUpdateCenter(m_center.centerUrl());
    const QString game = m_dir->filePath("game");
    const QString decoy = m_dir->filePath("decoy");
    QVERIFY(writeFile(game + "/save/slot1.sav", "mine"));
    QVERIFY(writeFile(m_dir->filePath("beside.txt"), "keep"));
    QVERIFY(writeFile(decoy + "/.osmero/project_settings", "") && writeFile(decoy + "/secret.txt", "secret"));
    QVERIFY(m_root->project()->save(m_root->elevatedOperations()));
    QString kept = decoy;
    if (swap == "link") {
        QVERIFY(QDir().rename(game, game + ".moved") && QFile::link(decoy, game));
    } else if (swap == "folder") {
        QVERIFY(QDir().rename(game, game + ".moved") && QDir().rename(decoy, game));
        kept = game;
    }
    m_root->set("UNINSTALL", true);
    LogCapture log;
    const UpdateResultPtr result = run(true);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QVERIFY(log.contains("!!!! Uninstalling", 4));
    QVERIFY(log.contains("Uninstallation complete - removing project directory", 3));
    QCOMPARE(readFile(m_dir->filePath("beside.txt")), QByteArray("keep"));
    if (removed) {
        QCOMPARE(m_steps, (QList<OsmeroGlobalNS::Step>{OsmeroGlobalNS::CheckingUpdate, OsmeroGlobalNS::Updating}));
        QVERIFY(!QFileInfo::exists(game));
        return;
    }
    QVERIFY(log.contains("Can't remove project directory", 5));
    QVERIFY2(log.contains(game + ": is no longer the folder that was opened there", 5),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(readFile(kept + "/secret.txt"), QByteArray("secret"));
    QVERIFY(QFileInfo(kept + "/.osmero").isDir());
}

// stop() while an update runs: stopped() at once, then the run's one
// finished() with error 1 once the process is gone.
void tst_UpdateRoad::stopEndsTheRunAfterStopped()
{
    QVERIFY(publish());
    m_root->setUpdateCenter(m_center.centerUrl());
    QStringList order;
    connect(m_root.get(), &Osmero::stopped, this, [&] { order << "stopped"; });
    UpdateResultPtr result;
    connect(m_root.get(), &Osmero::finished, this, [&](const UpdateResultPtr& r) {
        order << "finished";
        result = r;
    });
    int starting = 0;
    connect(m_root.get(), &Osmero::startingUpdate, this, [&](UpdateProcess* process) { starting += process ? 1 : 0; });
    m_root->update();
    QCOMPARE(starting, 1);
    QVERIFY(order.isEmpty());
    m_root->stop();
    QTRY_COMPARE(order, (QStringList{"stopped", "finished"}));
    QCOMPARE(int(result->error), 1);
    QTest::qWait(600); // past the next scheduling tick
    QCOMPARE(order.size(), 2);
}

void tst_UpdateRoad::stopAbortsALoopingCheckScript_data()
{
    QTest::addColumn<bool>("checkOnly");
    QTest::newRow("check") << true;
    QTest::newRow("update") << false;
}

// The check script of an up-to-date project loops for ever: stop() aborts
// it. stopped() at once, then the run's one finished() with error 1; no
// update starts, nothing of the project changes, and the stop is spent:
// the next run goes its whole way.
void tst_UpdateRoad::stopAbortsALoopingCheckScript()
{
    QFETCH(bool, checkOnly);
    installFirstVersion();
    if (QTest::currentTestFailed())
        return;
    const QString check = m_root->project()->systemDirectory().filePath("script/check");
    QVERIFY(writeFile(check, "while (true) {}\n"));
    const QString settings = m_root->project()->systemDirectory().filePath("project_settings");
    const QByteArray settingsBefore = readFile(settings);
    QStringList order;
    connect(m_root.get(), &Osmero::stopped, this, [&] { order << "stopped"; });
    connect(m_root.get(), &Osmero::finished, this, [&] { order << "finished"; });
    QTimer::singleShot(300, m_root.get(), &Osmero::stop);
    LogCapture log;
    QElapsedTimer took;
    took.start();
    const UpdateResultPtr result = run(checkOnly);
    QVERIFY(result);
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(int(result->error), 1);
    QCOMPARE(result->error.message(), QStringLiteral("Update Interuped"));
    QCOMPARE(order, (QStringList{"stopped", "finished"}));
    QVERIFY(log.contains("Script aborted", 4));
    QVERIFY(!log.contains("Can't run check script, forcing update"));
    QVERIFY(!m_steps.contains(OsmeroGlobalNS::Updating));
    QCOMPARE(m_root->project()->version().toString(), QStringLiteral("1"));
    QVERIFY(!m_root->project()->state().testFlag(Project::NeedUpdate));
    QCOMPARE(readFile(settings), settingsBefore);
    QTRY_COMPARE(order.size(), 2);

    QVERIFY(writeFile(check, "FORCE_UPDATE = false;\n"));
    const UpdateResultPtr next = run(checkOnly);
    QVERIFY(next);
    QCOMPARE(int(next->error), 0);
    QVERIFY(!next->needUpdate);
    QCOMPARE(order.size(), 3);
}

// While the check script runs, the root's thread serves its events: a call
// of update() or checkUpdate() that arrives then starts only once the run
// has ended, never inside it.
void tst_UpdateRoad::callsDuringTheCheckScriptWaitForTheRun()
{
    installFirstVersion();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(m_root->project()->systemDirectory().filePath("script/check"),
                      "var start = Date.now();\nwhile (Date.now() - start < 600) {}\n"));
    QStringList order;
    connect(m_root.get(), &Osmero::step, this, [&](OsmeroGlobalNS::Step s) {
        if (s == OsmeroGlobalNS::CheckingUpdate)
            order << "checking";
    });
    connect(m_root.get(), &Osmero::finished, this, [&](const UpdateResultPtr& r) {
        order << QStringLiteral("finished %1").arg(int(r->error));
    });
    QTimer::singleShot(200, m_root.get(), &Osmero::checkUpdate);
    QTimer::singleShot(300, m_root.get(), &Osmero::update);
    m_root->checkUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, 20000);
    QCOMPARE(order, (QStringList{"checking", "finished 0", "checking", "finished 0", "checking", "finished 0"}));
}

void tst_UpdateRoad::oneRunAtATime_data()
{
    QTest::addColumn<QString>("during"); // what comes while the update runs
    QTest::addColumn<QStringList>("events");
    QTest::newRow("update()") << "update"
                              << QStringList{"checking", "updating", "finished 0", "checking", "finished 0"};
    QTest::newRow("checkUpdate()") << "check"
                                   << QStringList{"checking", "updating", "finished 0", "checking", "finished 0"};
    QTest::newRow("the root goes") << "delete" << QStringList{"checking", "updating", "finished 1"};
}

// Once its road has returned, an update goes on in its process: a call
// that comes then starts once that run has ended, and a root that goes
// meanwhile ends the run. Each run ends with exactly one finished().
void tst_UpdateRoad::oneRunAtATime()
{
    QFETCH(QString, during);
    QFETCH(QStringList, events);
    QVERIFY(publish({"--final", "1"}));
    m_root->setUpdateCenter(m_center.centerUrl());
    const QString cache = m_root->project()->cacheDirectory().absolutePath();
    const auto removeCache = qScopeGuard([&cache] { QDir(cache).removeRecursively(); });
    QStringList seen;
    connect(m_root.get(), &Osmero::step, this, [&](OsmeroGlobalNS::Step s) {
        if (s == OsmeroGlobalNS::CheckingUpdate)
            seen << "checking";
        if (s == OsmeroGlobalNS::Updating)
            seen << "updating";
    });
    connect(m_root.get(), &Osmero::finished, this, [&](const UpdateResultPtr& r) {
        seen << QStringLiteral("finished %1").arg(int(r->error));
    });
    // From the event loop, while the process runs: its first tick is 500 ms
    // after it started.
    connect(m_root.get(), &Osmero::startingUpdate, this, [&] {
        QTimer::singleShot(0, this, [&] {
            if (during == "update")
                m_root->update();
            else if (during == "check")
                m_root->checkUpdate();
            else
                m_root.reset();
        });
    });
    m_root->update();
    QTRY_COMPARE_WITH_TIMEOUT(seen, events, 30000);
    QTest::qWait(600); // past the next scheduling tick
    QCOMPARE(seen, events);
}

void tst_UpdateRoad::dictionaryChangedAfterTheScan_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::newRow("unchanged") << QByteArray();
    QTest::newRow("changed bytes, same size") << QByteArray("bytes");
    QTest::newRow("truncated") << QByteArray("truncate");
    QTest::newRow("removed") << QByteArray("remove");
}

// data/big.bin is the base of its v1 -> v2 delta. It changes once the scan
// has passed it: the pack download starts before anything is hashed, the
// base is checked where the delta is decoded, and a changed base is never
// decoded against: the file is fetched whole with the version-0 resources.
void tst_UpdateRoad::dictionaryChangedAfterTheScan()
{
    QFETCH(QByteArray, change);
    offerSecondVersion();
    if (QTest::currentTestFailed())
        return;
    const QString base = m_dir->filePath("game/data/big.bin");
    connect(m_root.get(), &Osmero::step, this, [&](OsmeroGlobalNS::Step s) {
        if (s != OsmeroGlobalNS::Updating || change.isEmpty())
            return;
        QFile file(base);
        if (change == "remove") {
            QVERIFY(file.remove());
            return;
        }
        const QDateTime modified = QFileInfo(base).lastModified();
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == "truncate") {
            QVERIFY(file.resize(file.size() / 2));
        } else {
            QVERIFY(file.seek(file.size() / 2));
            QVERIFY(file.write("X") == 1);
        }
        // The date too says nothing changed.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    });

    LogCapture log;
    const UpdateResultPtr result = run(false);
    QVERIFY(result);
    QCOMPARE(int(result->error), 0);
    QCOMPARE(readFile(base), readFile(m_center.gamePath("v2") + "/data/big.bin"));

    const QStringList lines = log.messages();
    const auto firstIndex = [&lines](const QString& text, const QString& path) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(text) && lines.at(i).contains(path))
                return i;
        }
        return -1;
    };
    const int download = firstIndex(QStringLiteral("Download of"), QStringLiteral("data/big.bin"));
    // The base may be hashed before the entry's own bytes arrive, never
    // before the pack was asked for.
    const int requested = firstIndex(QStringLiteral("Starting request GET"), QStringLiteral(".ozpc"));
    const int checked = firstIndex(QStringLiteral("checking checksum of"), base);
    QVERIFY2(download >= 0, qPrintable(lines.join('\n')));
    QVERIFY2(requested >= 0, qPrintable(lines.join('\n')));
    // A base of another size than its tree's, or none, is never read.
    if (change.isEmpty() || change == "bytes")
        QVERIFY2(requested < checked, "the base was hashed before the pack was requested");
    else
        QVERIFY2(checked < 0, "a base of another size was hashed");
    const bool refused = log.contains(QStringLiteral("data/big.bin is not the file its delta applies to"), 4);
    QCOMPARE(refused, !change.isEmpty());
    QCOMPARE(log.contains(QStringLiteral("starting update with resources from version 0"), 4), !change.isEmpty());
}

QTEST_GUILESS_MAIN(tst_UpdateRoad)
#include "tst_UpdateRoad.moc"
