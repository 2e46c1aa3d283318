/*
 * Runs UpdateScriptPhases against a web server started for the test and checks which scripts a
 * phase yields, in what order and group, and what is left in the script cache. The remote files
 * are published once in initTestCase; a test then builds its own fixture, describes the scripts
 * with published() and passes them through phases(), whose callback turns queued operations into
 * m_queued records. The server and its list of requests outlive the single test, so request counts
 * are compared with one taken earlier in the same test. The last test does without the callback
 * and runs a whole update process.
 */
#include "update/UpdateScriptPhases.h"

#include "update/operations/ExecuteScriptOperation.h"

#include "LogCapture.h"
#include "NginxServer.h"
#include "TestFiles.h"
#include "TestTrees.h"
#include "UpdateScriptFixture.h"

#include <bvo/osmero/utils/Environnement.h>

#include <vornik/HashCrc32.h>
#include <vornik/Snappy.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace bvo::osmero;

namespace {

// What is kept of a queued operation after the callback has deleted it: its phase, its script text
// and the group it was queued with.
struct Queued
{
    QString phase;
    QByteArray script;
    int group;
};

// Published scripts by phase: "name" served plain, "name.snappy" compressed.
RemoteProject::Script published(const NginxServer& server, const QString& phase, const QByteArray& content,
                                const QByteArray& compression = QByteArray(), quint32 crc = 0)
{
    RemoteProject::Script script;
    script.name = phase;
    script.url = server.url(phase + (compression.isEmpty() ? QString() : "." + compression)).toString();
    // The CRC-32 covers the uncompressed content, also for a compressed script. Zero means
    // "compute it", so a test that wants a wrong checksum passes a non-zero one such as 7.
    script.crc = crc ? crc : bvo::HashCrc32::crc(content);
    script.compression = compression;
    return script;
}

} // namespace

// QtTest runs initTestCase before the other slots. A slot whose name ends in _data fills the table
// for its namesake, which then runs once per row.
class tst_UpdateScriptPhases : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NginxServer> m_server;
    // Belongs to the latest phases() call: cleared there and filled by the callback while scripts
    // are queued.
    QList<Queued> m_queued;

    // Builds the object under test with a callback that records scripts instead of running them.
    // The tests use the returned object as a temporary, so it is gone after the statement, while
    // m_queued stays behind to be examined.
    UpdateScriptPhases phases(UpdateScriptFixture& f, const QMap<QString, RemoteProject::Script>& scripts)
    {
        m_queued.clear();
        return UpdateScriptPhases(f.api(), scripts, [this](UpdateOperation* operation, int group) {
            auto* script = qobject_cast<ExecuteScriptOperation*>(operation);
            // Nothing but script operations is expected here. On failure QVERIFY returns from the
            // lambda, not from the test that caused the call.
            QVERIFY(script);
            m_queued << Queued{script->scriptName(), script->script(), group};
            // The callback takes ownership of the operation; the fields the tests need were copied
            // just before.
            delete operation;
        });
    }
    // Counts the recorded requests whose URI ends in a slash and the name. The slash keeps
    // "update" from matching "/preupdate", and a request for "postupdate.snappy" does not count as
    // one for "postupdate".
    int requestsFor(const QString& name) const
    {
        int count = 0;
        for (const auto& request : m_server->requests())
            count += request.uri.endsWith("/" + name);
        return count;
    }

private slots:
    // Publishes the files the tests refer to by phase name. There is no "uninstall" among them,
    // which the "not published" row of unusableRemoteScript relies on.
    void initTestCase()
    {
        m_server.reset(new NginxServer);
        QVERIFY(writeFile(m_server->rootDir() + "/preupdate", "print('remote');"));
        QVERIFY(writeFile(m_server->rootDir() + "/install", "print('install');"));
        QByteArray compressed;
        // The post-update script is served in compressed form only, so it has to be published with
        // "snappy" as its compression; without it the URL would point at a file that does not
        // exist.
        QVERIFY(snappy::compress("print('packed');", compressed));
        QVERIFY(writeFile(m_server->rootDir() + "/postupdate.snappy", compressed));
        QVERIFY(writeFile(m_server->rootDir() + "/check", "FORCE_UPDATE = true;"));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    // Local files come first, in the order listed, then the remote script. A missing file is
    // skipped without failing the phase. An empty file still gives an entry in getScriptDatas, but
    // no operation is queued for it: four entries become three queued scripts.
    void localFilesThenRemote()
    {
        UpdateScriptFixture f;
        QVERIFY(writeFile(f.dir.filePath("one.js"), "print('one');"));
        QVERIFY(writeFile(f.dir.filePath("two.js"), "print('two');"));
        QVERIFY(writeFile(f.dir.filePath("empty.js"), ""));
        f.root.env()->set("PREUPDATE_SCRIPTS", QStringList{f.dir.filePath("one.js"), f.dir.filePath("missing.js"),
                                                           f.dir.filePath("empty.js"), f.dir.filePath("two.js")});
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"preupdate", published(*m_server, "preupdate", "print('remote');")}};
        bool ok = false;
        QCOMPARE(phases(f, scripts).getScriptDatas("preupdate", &ok),
                 (QList<QByteArray>{"print('one');", "", "print('two');", "print('remote');"}));
        QVERIFY(ok);
        QVERIFY(phases(f, scripts).queueScripts("preupdate", 1000, &ok));
        QCOMPARE(m_queued.size(), 3);
        const QList<QByteArray> order{"print('one');", "print('two');", "print('remote');"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_queued[i].phase, QStringLiteral("preupdate"));
            QCOMPARE(m_queued[i].script, order[i]);
            QCOMPARE(m_queued[i].group, 1000);
        }
        // The downloaded script also stays in the cache under its phase name, the place
        // cachedScriptIsNotFetchedAgain fills by hand.
        QCOMPARE(readFile(f.scriptCache("preupdate")), QByteArray("print('remote');"));
    }

    // A cached file with the announced CRC-32 is used without any request. The checksum decides,
    // not the mere presence of the file, as the second half shows.
    void cachedScriptIsNotFetchedAgain()
    {
        UpdateScriptFixture f;
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"install", published(*m_server, "install", "print('install');")}};
        QVERIFY(writeFile(f.scriptCache("install"), "print('install');"));
        const int before = requestsFor("install");
        // The ok pointer is optional; the tests pass null where the returned list says enough.
        QCOMPARE(phases(f, scripts).getScriptDatas("install", nullptr), QList<QByteArray>{"print('install');"});
        QCOMPARE(requestsFor("install"), before);

        // A cached script whose CRC-32 differs is fetched and replaced.
        QVERIFY(writeFile(f.scriptCache("install"), "print('tampered');"));
        QCOMPARE(phases(f, scripts).getScriptDatas("install", nullptr), QList<QByteArray>{"print('install');"});
        QVERIFY(m_server->waitForRequests(before + 1));
        QCOMPARE(requestsFor("install"), before + 1);
        QCOMPARE(readFile(f.scriptCache("install")), QByteArray("print('install');"));
    }

    // The remote script is valid and served here, so the IGNORE_REMOTE_POSTUPDATE_SCRIPT setting
    // alone accounts for its absence from the result, the requests and the cache.
    void ignoredRemoteScriptIsNeitherFetchedNorRead()
    {
        UpdateScriptFixture f;
        QVERIFY(writeFile(f.dir.filePath("local.js"), "print('local');"));
        f.root.env()->set("POSTUPDATE_SCRIPTS", QStringList{f.dir.filePath("local.js")});
        f.root.env()->set("IGNORE_REMOTE_POSTUPDATE_SCRIPT", true);
        const int before = requestsFor("postupdate.snappy");
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"postupdate", published(*m_server, "postupdate", "print('packed');", "snappy")}};
        QCOMPARE(phases(f, scripts).getScriptDatas("postupdate", nullptr), QList<QByteArray>{"print('local');"});
        QCOMPARE(requestsFor("postupdate.snappy"), before);
        QVERIFY(!QFile::exists(f.scriptCache("postupdate")));
    }

    // Ways in which a remote script can be unusable. A crc of 0 lets published() compute the
    // matching one, and every text in "logged" has to appear in the log.
    void unusableRemoteScript_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QByteArray>("compression");
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("CRC-32 differs")
            << "preupdate" << QByteArray() << 0x12345678u << QStringList{"script crc mismatch"};
        // The checksum matches the served bytes, so only the decoding message is listed. The next
        // row announces 9 instead and expects both messages, which shows that one problem does not
        // hide the other.
        QTest::newRow("unknown compression, raw CRC-32 matches")
            << "preupdate" << QByteArray("zip") << 0u << QStringList{"Can not decode script (compression \"zip\")"};
        QTest::newRow("unknown compression, raw CRC-32 differs")
            << "preupdate" << QByteArray("zip") << 9u
            << QStringList{"Can not decode script (compression \"zip\")", "script crc mismatch"};
        // No file of this name is served. The failed download is expected to be reported together
        // with a checksum mismatch.
        QTest::newRow("not published")
            << "uninstall" << QByteArray() << 1u << QStringList{"Can not download ", "script crc mismatch"};
    }

    // A remote script that can not be used does not take the local ones with it: they are still
    // returned, while ok turns false and nothing is written to the cache.
    void unusableRemoteScript()
    {
        QFETCH(QString, phase);
        QFETCH(QByteArray, compression);
        QFETCH(quint32, crc);
        QFETCH(QStringList, logged);
        UpdateScriptFixture f;
        QVERIFY(writeFile(f.dir.filePath("local.js"), "print('local');"));
        f.root.env()->set(phase.toUpper() + "_SCRIPTS", QStringList{f.dir.filePath("local.js")});
        // The URL is built without a compression so that it points at the file really served, and
        // the compression under test is set afterwards. Handing "zip" to published() would give a
        // URL ending in "preupdate.zip", and the row would test a failed download instead.
        RemoteProject::Script script = published(*m_server, phase, "print('remote');", QByteArray(), crc);
        script.compression = compression;
        LogCapture log;
        // Starts as true, so the check below proves that getScriptDatas cleared it.
        bool ok = true;
        QCOMPARE(phases(f, {{phase, script}}).getScriptDatas(phase, &ok), QList<QByteArray>{"print('local');"});
        QVERIFY(!ok);
        for (const QString& line : logged)
            QVERIFY2(log.contains(line, 5), qPrintable(log.messages().join('\n')));
        QVERIFY(!QFile::exists(f.scriptCache(phase)));
    }

    // The announced CRC-32 is that of the plain text while the served bytes are compressed, so the
    // checksum has to be compared after unpacking for the script to come back.
    void snappyScript()
    {
        UpdateScriptFixture f;
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"postupdate", published(*m_server, "postupdate", "print('packed');", "snappy")}};
        QCOMPARE(phases(f, scripts).getScriptDatas("postupdate", nullptr), QList<QByteArray>{"print('packed');"});
    }

    // A row gives the project state and the stage the update has reached, and lists what is to be
    // queued, in that order. The groups are 1 for install, 1000 for pre-update, 4000 for
    // post-update and 5000 for uninstall scripts.
    void modificationPassBlock_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<bool>("badCheck");
        QTest::addColumn<QStringList>("expected"); // phase@group
        QTest::addColumn<bool>("ok");
        QTest::newRow("first installation") << 0 << 0 << false << false
                                            << QStringList{"install@1", "preupdate@1000", "postupdate@4000"} << true;
        QTest::newRow("installed: no install scripts") << int(Project::Installed) << 0 << false << false
                                                       << QStringList{"preupdate@1000", "postupdate@4000"} << true;
        // Stage 3 lies past the pre-update scripts, so a resumed update does not queue them again.
        QTest::newRow("pre-update scripts done") << int(Project::Installed) << 3 << false << false
                                                 << QStringList{"postupdate@4000"} << true;
        // With both flags set nothing is queued, although remote scripts are on offer, and this
        // counts as success.
        QTest::newRow("uninstalled project") << int(Project::Installed | Project::Uninstalled) << 0 << false << false
                                             << QStringList() << true;
        // Only the local u.js is behind this entry, since the test publishes no remote uninstall
        // script.
        QTest::newRow("uninstalling") << int(Project::Installed) << 0 << true << false << QStringList{"uninstall@5000"}
                                      << true;
        // The wrong checksum hits the check script alone. Unlike a lost pre-update script, see
        // failedFetchStopsLaterPhases, it neither stops the other phases nor changes the result.
        QTest::newRow("check script not fetched: no failure") << int(Project::Installed) << 0 << false << true
                                                              << QStringList{"preupdate@1000", "postupdate@4000"} << true;
    }

    void modificationPassBlock()
    {
        QFETCH(int, state);
        QFETCH(int, stage);
        QFETCH(bool, uninstall);
        QFETCH(bool, badCheck);
        QFETCH(QStringList, expected);
        QFETCH(bool, ok);
        UpdateScriptFixture f;
        // Both flags are set or cleared explicitly, so the outcome does not depend on the state
        // the fixture starts with.
        for (auto flag : {Project::Installed, Project::Uninstalled})
            f.root.project()->setState(flag, state & flag);
        // Set in every row, yet only the uninstalling one may queue it.
        QVERIFY(writeFile(f.dir.filePath("u.js"), "print('bye');"));
        f.root.env()->set("UNINSTALL_SCRIPTS", QStringList{f.dir.filePath("u.js")});
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"install", published(*m_server, "install", "print('install');")},
            {"preupdate", published(*m_server, "preupdate", "print('remote');")},
            {"postupdate", published(*m_server, "postupdate", "print('packed');", "snappy")},
            {"check", published(*m_server, "check", "FORCE_UPDATE = true;", QByteArray(), badCheck ? 7u : 0u)}};
        LogCapture log;
        QCOMPARE(phases(f, scripts).queuePhases(UpdateStage(stage), uninstall), ok);
        QStringList queued;
        for (const Queued& q : m_queued)
            queued << q.phase + "@" + QString::number(q.group);
        QCOMPARE(queued, expected);
        // The check phase is looked at in every row but the uninstalling one, even when its script
        // turns out to be unusable. The cache file is stricter: it appears only if the checksum
        // matched as well.
        QCOMPARE(log.contains("Found some check scripts", 3), !uninstall);
        QCOMPARE(QFile::exists(f.scriptCache("check")), !uninstall && !badCheck);
    }

    // With no install script there is none whose success could record the installation, so
    // queuePhases has to set the Installed flag itself, even though it queues nothing.
    void firstInstallationWithoutInstallScript()
    {
        UpdateScriptFixture f;
        f.root.project()->setState(Project::Installed, false);
        QVERIFY(phases(f, {}).queuePhases(UpdateStage::Started, false));
        QVERIFY(m_queued.isEmpty());
        QVERIFY(f.root.project()->state() & Project::Installed);
    }

    // The pre-update script is announced with a checksum that does not match. The post-update
    // script is fine, but must not be queued once an earlier phase has lost a script; the caller
    // learns of it through the false result and the error stored in the fixture's root.
    void failedFetchStopsLaterPhases()
    {
        UpdateScriptFixture f;
        // An installed project has no install phase, so pre-update is the first one to queue
        // scripts.
        f.root.project()->setState(Project::Installed, true);
        const auto scripts = QMap<QString, RemoteProject::Script>{
            {"preupdate", published(*m_server, "preupdate", "x", QByteArray(), 3u)},
            {"postupdate", published(*m_server, "postupdate", "print('packed');", "snappy")}};
        QVERIFY(!phases(f, scripts).queuePhases(UpdateStage::Started, false));
        QVERIFY(m_queued.isEmpty());
        QCOMPARE(OsmeroError::UpdateErrorType(f.root.lastError()), OsmeroError::InvalidRemoteData);
        QCOMPARE(f.root.lastError().message(), QStringLiteral("Can not fetch update scripts"));
    }

    // A whole run: the phases' scripts run in their groups' order and the
    // first installation is recorded.
    void updateRunsItsScripts_data()
    {
        QTest::addColumn<QByteArray>("localPostUpdate");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("error");
        QTest::newRow("all succeed") << QByteArray("print('local post');")
                                     << QStringList{"install", "local pre", "remote", "local post", "packed"} << 0;
        // The script prints before it throws, so the expected output equals that of the first row.
        // "packed" is still in it: the remote script of the phase runs after the local one has
        // failed.
        QTest::newRow("failing post-update script")
            << QByteArray("print('local post'); throw 'no';")
            << QStringList{"install", "local pre", "remote", "local post", "packed"} << int(OsmeroError::ScriptError);
    }

    void updateRunsItsScripts()
    {
        QFETCH(QByteArray, localPostUpdate);
        QFETCH(QStringList, printed);
        QFETCH(int, error);
        UpdateScriptFixture f;
        f.root.project()->setState(Project::Installed, false);
        QVERIFY(writeFile(f.dir.filePath("pre.js"), "print('local pre');"));
        QVERIFY(writeFile(f.dir.filePath("post.js"), localPostUpdate));
        f.root.env()->set("PREUPDATE_SCRIPTS", QStringList{f.dir.filePath("pre.js")});
        f.root.env()->set("POSTUPDATE_SCRIPTS", QStringList{f.dir.filePath("post.js")});
        RemoteProject::Update update;
        update.version = bvo::VersionNumber("2");
        update.tree = testtrees::targetTree({});
        update.scripts = {{"install", published(*m_server, "install", "print('install');")},
                          {"preupdate", published(*m_server, "preupdate", "print('remote');")},
                          {"postupdate", published(*m_server, "postupdate", "print('packed');", "snappy")}};
        f.process->setUpdateDirectives(update);
        QSignalSpy finished(f.process.get(), &UpdateProcess::finished);
        LogCapture log;
        f.process->execute();
        // The process may emit finished before execute() returns. Waiting regardless would then
        // hold out for a second signal until the 30 seconds are over.
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        // The whole list is compared, so a script that runs twice, not at all or out of order
        // fails the test.
        QCOMPARE(log.messages(7), printed);
        QCOMPARE(int(OsmeroError::UpdateErrorType(f.root.lastError())), error);
        // The error names the phase, not the file: the script that threw is post.js.
        if (error)
            QCOMPARE(f.root.lastError().message(), QStringLiteral("Error while executing \"postupdate\" script"));
        // This holds in the failing row too, because the install script had already succeeded when
        // the post-update script threw.
        QVERIFY2(f.root.project()->state() & Project::Installed, "a successful install script records the installation");
    }
};

// Gives the tests a QCoreApplication, so they need no display but still have the event loop that
// finished.wait() runs on. The moc include below is needed because a Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(tst_UpdateScriptPhases)
#include "tst_UpdateScriptPhases.moc"
