#include "LogCapture.h"
#include "OsmeroUpdateEngine.h"
#include "PluginDirectory.h"
#include "RemoteCenterFixture.h"
#include "Screenshots.h"
#include "TestFiles.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <unistd.h>

using bvo::updater::IUpdateEngine;

namespace {

// The states plug-in R was told, in order.
QStringList statesTold(const LogCapture& log)
{
    return log.messages().filter(QRegularExpression("^plugin R state ")).replaceInStrings("plugin R state ", "");
}

// The texts of the window's labels that the player sees: each label shown,
// in an item shown in the scene, within the part of the scene the window
// draws.
QStringList shownTexts(QGraphicsView* window)
{
    QStringList texts;
    if (!window->isVisible())
        return texts;
    const QRectF drawn = window->mapToScene(window->viewport()->rect()).boundingRect();
    for (QGraphicsItem* item : window->scene()->items()) {
        auto* proxy = item->isWidget() ? qobject_cast<QGraphicsProxyWidget*>(static_cast<QGraphicsWidget*>(item))
                                       : nullptr;
        if (!proxy || !proxy->widget() || !proxy->isVisible() || !drawn.contains(proxy->sceneBoundingRect()))
            continue;
        QList<QLabel*> labels = proxy->widget()->findChildren<QLabel*>();
        if (auto* own = qobject_cast<QLabel*>(proxy->widget()))
            labels << own;
        for (const QLabel* label : qAsConst(labels)) {
            if (label->isVisible())
                texts << label->text();
        }
    }
    return texts;
}

bool anyContains(const QStringList& texts, const QString& part)
{
    return std::any_of(texts.cbegin(), texts.cend(), [&part](const QString& text) { return text.contains(part); });
}

// Changes bytes all through each content pack of the center's patch
// `patch` ("2_3"), keeping their sizes: its archive names them, each
// "{<uuid>}.ozph".
bool damagePatchPacks(const QString& centerDir, const QString& project, const QString& patch)
{
    const QByteArray archive = readFile(centerDir + "/projects/" + project + "/updates/patches/" + patch + ".zip");
    const int uuidSize = 38; // with its braces
    QSet<QByteArray> uuids;
    for (int at = archive.indexOf(".ozph"); at >= uuidSize; at = archive.indexOf(".ozph", at + 1)) {
        const QByteArray uuid = archive.mid(at - uuidSize, uuidSize);
        if (uuid.startsWith('{') && uuid.endsWith('}'))
            uuids.insert(uuid);
    }
    for (const QByteArray& uuid : qAsConst(uuids)) {
        const QString pack = centerDir + "/" + project + "/patch_ressources/ozpc/" + QString::fromLatin1(uuid) + ".ozpc";
        QByteArray bytes = readFile(pack);
        for (int i = 0; i < bytes.size(); i += 3)
            bytes[i] = char(bytes.at(i) ^ 0x5a);
        if (bytes.isEmpty() || !writeFile(pack, bytes))
            return false;
    }
    return !uuids.isEmpty();
}

} // namespace

// The host's real engine, driven as osmero-updater drives it: libosmero on
// its own thread against centers that osmero-publish wrote and nginx serves,
// its states told to a plug-in of the host.
class tst_OsmeroUpdateEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void road_data();
    void road();
    void gameOfAnotherUserWaitsForElevation_data();
    void gameOfAnotherUserWaitsForElevation();
    void stopEndsTheRunningUpdate();
    void stopEndsTheWaitForASilentCenter();
    void withoutUpdateCenterItFailsAtOnce();
    void errorSaysWhy_data();
    void errorSaysWhy();
    void gameNewerThanItsServerStaysPlayable_data();
    void gameNewerThanItsServerStaysPlayable();
    void windowReachesTheNewestFinalVersion_data();
    void windowReachesTheNewestFinalVersion();
    void stopOnTheWayEndsTheRun();

private:
    // A host whose real engine keeps the case's game up to date from `center`
    // (the case's own when empty), plug-in R logging its states and events.
    std::unique_ptr<TestHost> host(const QUrl& center = QUrl(), const QString& project = QString()) const;
    // Runs a host to its end state (UpToDate or UpdateFailed).
    void runToTheEnd(const QUrl& center = QUrl());
    QString gameDir() const { return m_install.filePath("game"); }
    QUrl slowCenter() const { return m_center.server().url("slow/" + m_center.caseName() + "/"); }

    RemoteCenterFixture m_center;
    QTemporaryDir m_install;
};

void tst_OsmeroUpdateEngine::initTestCase()
{
    QVERIFY2(m_center.start({"location /slow/ { alias @ROOT@/; limit_rate 2k; }",
                             "location /no-ranges/ { alias @ROOT@/; max_ranges 0; }",
                             "location /website/ { default_type text/html; "
                             "return 200 \"<html><body>Welcome</body></html>\\n\"; }"}),
             qPrintable(m_center.errorString()));
}

void tst_OsmeroUpdateEngine::init()
{
    QVERIFY(m_center.beginCase());
    m_center.setProjectName(QString("engine%1%2").arg(QCoreApplication::applicationPid()).arg(m_center.caseName()));
}

void tst_OsmeroUpdateEngine::cleanup()
{
    qunsetenv("BV_INSTALL_AS_ROOT");
    if (QFileInfo::exists(gameDir()))
        QProcess::execute("chattr", {"-i", gameDir()});
    QDir(gameDir()).removeRecursively();
    QDir(QDir::tempPath() + "/Brenvo/" + m_center.projectName()).removeRecursively();
    m_center.endCase();
}

std::unique_ptr<TestHost> tst_OsmeroUpdateEngine::host(const QUrl& center, const QString& project) const
{
    auto test = std::make_unique<TestHost>(
        QVariantMap(), QVariantMap{{"update_center", (center.isEmpty() ? m_center.centerUrl() : center).toString()},
                                   {"project", project.isEmpty() ? m_center.projectName() : project},
                                   {"game_dir", gameDir()}});
    test->plugins().addPlugin("R", "data.engine = true");
    return test;
}

void tst_OsmeroUpdateEngine::runToTheEnd(const QUrl& center)
{
    LogCapture log;
    const std::unique_ptr<TestHost> test = host(center);
    QVERIFY(test->load());
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 16") || log.contains("plugin R state 256"),
                              qPrintable(log.messages().join('\n')), 60000);
}

void tst_OsmeroUpdateEngine::road_data()
{
    QTest::addColumn<QStringList>("installed"); // versions published and installed first
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("gameVersion"); // empty when the run fails
    QTest::newRow("install into a missing directory")
        << QStringList() << QStringList{"v1"} << QStringList{"2", "8", "16"} << "1";
    QTest::newRow("up to date") << QStringList{"v1"} << QStringList{"v1"} << QStringList{"2", "16"} << "1";
    QTest::newRow("update") << QStringList{"v1"} << QStringList{"v1", "v2"} << QStringList{"2", "8", "16"} << "2";
    QTest::newRow("nothing published") << QStringList() << QStringList() << QStringList{"2", "256"} << "";
}

// From start() to the result: the states the plug-ins are told, the
// engine's progress and result, the game's version as a setting, and on
// failure an error event with the engine's message and error type.
void tst_OsmeroUpdateEngine::road()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, published);
    QFETCH(QStringList, states);
    QFETCH(QString, gameVersion);
    const auto paths = [this](const QStringList& versions) {
        QStringList folders;
        for (const QString& version : versions)
            folders << m_center.gamePath(version);
        return folders;
    };
    if (!installed.isEmpty()) {
        QVERIFY(m_center.publish(paths(installed), {"--final", QString::number(installed.size())}));
        runToTheEnd();
    }
    if (!published.isEmpty())
        QVERIFY(m_center.publish(paths(published), {"--final", QString::number(published.size())}));

    LogCapture log;
    const std::unique_ptr<TestHost> test = host();
    QVERIFY(test->load());
    IUpdateEngine* engine = test->host()->engine();
    QCOMPARE(engine->metaObject()->className(), "bvo::updater::OsmeroUpdateEngine");
    QCOMPARE(engine->projectName(), m_center.projectName());
    QSignalSpy results(engine, &IUpdateEngine::projectUpdated);
    QSignalSpy progress(engine, &IUpdateEngine::progress);
    const QString end = "plugin R state " + states.last();
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains(end), qPrintable(log.messages().join('\n')), 60000);
    QCOMPARE(statesTold(log), states);
    QCOMPARE(engine->state(), IUpdateEngine::UpdateState(states.last().toInt()));

    QCOMPARE(results.count(), 1);
    const auto result = results.first().first().value<bvo::osmero::UpdateResultPtr>();
    QCOMPARE(result->projectName, m_center.projectName());
    if (gameVersion.isEmpty()) {
        QVERIFY(result->error != bvo::osmero::OsmeroError::NoError);
        QVERIFY(!result->error.message().isEmpty());
        const QString event = QString("plugin R event 1 code %1 level 2: Error %1: %2")
                                  .arg(int(result->error))
                                  .arg(result->error.message());
        QVERIFY2(log.contains(event), qPrintable(log.messages().join('\n')));
        return;
    }
    QCOMPARE(result->error.message(), QString());
    QCOMPARE(result->newVersion.toString(), gameVersion);
    QCOMPARE(test->api()->getSetting("GAME_VERSION").toString(), gameVersion);
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v" + gameVersion)));
    if (states.contains("8")) {
        QVERIFY2(!progress.isEmpty(), "the update reports its progress");
        QCOMPARE(progress.last().first().value<bvo::osmero::Progress>().step(), bvo::osmero::OsmeroGlobalNS::Updating);
    }
}

void tst_OsmeroUpdateEngine::gameOfAnotherUserWaitsForElevation_data()
{
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("statesBeforeConsent");
    QTest::newRow("update needed: the player is asked")
        << QStringList{"v1", "v2"} << QStringList{"2", "4"};
    QTest::newRow("up to date: nobody is asked") << QStringList{"v1"} << QStringList{"2", "16"};
}

// A game installed as root: the engine checks, and asks for elevation only
// when an update is needed; the update waits for elevationGranted() (called
// by name, as the window does) and goes through osmero-service.
void tst_OsmeroUpdateEngine::gameOfAnotherUserWaitsForElevation()
{
    QFETCH(QStringList, published);
    QFETCH(QStringList, statesBeforeConsent);
    if (geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    QVERIFY(m_center.publish({m_center.gamePath("v1")}, {"--final", "1"}));
    runToTheEnd();
    QStringList folders;
    for (const QString& version : published)
        folders << m_center.gamePath(version);
    QVERIFY(m_center.publish(folders, {"--final", QString::number(published.size())}));

    qputenv("BV_INSTALL_AS_ROOT", "1");
    LogCapture log;
    const std::unique_ptr<TestHost> test = host();
    QVERIFY(test->load());
    QTRY_COMPARE_WITH_TIMEOUT(statesTold(log), statesBeforeConsent, 60000);
    QTest::qWait(300);
    QCOMPARE(statesTold(log), statesBeforeConsent);
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v1")));
    if (!statesBeforeConsent.contains("4"))
        return;

    IUpdateEngine* engine = test->host()->engine();
    QVERIFY(QMetaObject::invokeMethod(engine, "elevationGranted"));
    QVERIFY2(log.contains("Elevation granted"), "the consent is logged");
    QCOMPARE(statesTold(log), (QStringList{"2", "4", "8"}));
    QVERIFY2(QMetaObject::invokeMethod(engine, "elevationGranted"), "a second consent is ignored");
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 16"), qPrintable(log.messages().join('\n')), 60000);
    QCOMPARE(statesTold(log), (QStringList{"2", "4", "8", "16"}));
    QCOMPARE(log.count("Elevation granted"), 1);
    QVERIFY2(log.contains("Starting service"), "the files went through osmero-service");
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v2")));
}

// Stopped while it downloads, the engine ends its update and its thread
// within the bound, the plug-ins hear nothing more, and the next run
// completes the game.
void tst_OsmeroUpdateEngine::stopEndsTheRunningUpdate()
{
    QVERIFY(m_center.publish({m_center.gamePath("v1")}, {"--final", "1"}, slowCenter()));
    {
        LogCapture log;
        const std::unique_ptr<TestHost> test = host(slowCenter());
        QVERIFY(test->load());
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 8"), qPrintable(log.messages().join('\n')), 60000);
        QElapsedTimer clock;
        clock.start();
        test->host()->stopEngine();
        QVERIFY2(clock.elapsed() < bvo::updater::OsmeroUpdateEngine::StopTimeout, "the update ends at once");
        QVERIFY(log.contains("Interupting ongoing update"));
        QVERIFY(log.contains("Engine stopped"));
        QTest::qWait(100);
        QCOMPARE(statesTold(log), (QStringList{"2", "8"}));
        test->host()->stopEngine();
        QCOMPARE(log.count("Engine stopped"), 1);
    }
    QVERIFY(installedFiles(gameDir()) != installedFiles(m_center.gamePath("v1")));
    runToTheEnd(slowCenter());
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v1")));
}

// A center that accepts the connection and never answers: stopped while it
// checks, the engine ends its run within seconds, not once a time-out has
// passed, and serves none of the host thread's events meanwhile.
void tst_OsmeroUpdateEngine::stopEndsTheWaitForASilentCenter()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LogCapture log;
    const std::unique_ptr<TestHost> test = host(QUrl(QString("http://127.0.0.1:%1/").arg(silent.serverPort())));
    QVERIFY(test->load());
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    bool served = false;
    QTimer::singleShot(0, this, [&served] { served = true; });
    QElapsedTimer clock;
    clock.start();
    test->host()->stopEngine();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(!served, "the stop served an unrelated event of the host's thread");
    QVERIFY(log.contains("Engine stopped"));
    QVERIFY(!log.contains("did not end its run"));
}

// A deployment that names no update center: UpdateFailed and an error
// event at start, no thread, nothing to stop.
void tst_OsmeroUpdateEngine::withoutUpdateCenterItFailsAtOnce()
{
    PluginDirectory plugins;
    QVERIFY(plugins.addPlugin("R"));
    LogCapture log;
    bvo::updater::UpdaterPluginsManager manager;
    auto* engine = new bvo::updater::OsmeroUpdateEngine(manager.api(), QUrl(), QString(), QString(),
                                                       bvo::osmero::RunRights());
    manager.api()->addObject(engine);
    manager.setPluginPath(plugins.path());
    QVERIFY(manager.loadPlugins());
    QSignalSpy states(engine, QOverload<IUpdateEngine::UpdateState>::of(&IUpdateEngine::stateChanged));
    engine->start();
    QCOMPARE(states.count(), 1);
    QCOMPARE(engine->state(), IUpdateEngine::UpdateFailed);
    QVERIFY2(log.contains("plugin R event 1 code 0 level 2: The game can not be updated: this updater does not know "
                          "where its updates are."),
             qPrintable(log.messages().join('\n')));
    QVERIFY2(log.contains("No update center is configured", 5), "the log tells the studio");
    engine->stop();
    QVERIFY(!log.contains("Engine stopped"));
}

void tst_OsmeroUpdateEngine::errorSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    // The error's text, a pattern: {center} and {dir} stand for the row's
    // own, escaped.
    QTest::addColumn<QString>("text");
    // The box's HTML, a pattern: the player's words, what to do on a line of
    // its own.
    QTest::addColumn<QString>("html");
    const QString state = "{center}projects/{project}/updates/state\\.ici";
    const QString notRunning = "\\. Is the update center running, and is {center} its URL\\?$";
    const QString tryLater = "<br />Check your internet connection, then try again later\\. If it goes on, the "
                             "game's servers may be down\\.$";
    QTest::newRow("center down") << "refused"
                                 << "^Error 36: Can not download " + state + ": Connection refused" + notRunning
                                 << "^The game's update server could not be reached\\." + tryLater;
    QTest::newRow("nothing published: 404")
        << "nothing" << "^Error 404: Can not download " + state + ": server replied 404 Not Found" + notRunning
        << "^The game's update server did not have the update\\." + tryLater;
    QTest::newRow("a web page")
        << "website"
        << "^Error 37: " + state + " is a web page, not the update center's state document\\. {center} is not the URL of "
           "an update center\\.$"
        << "^The game's update server did not have the update\\." + tryLater;
    QTest::newRow("no range support")
        << "no ranges"
        << "^Error 36: .+: Http response status is 200 - expected 206 for {center}.+\\.ozpc\\. The server does not "
           "answer HTTP range requests; the updater needs one that does\\.$"
        << "^The game's update server could not be reached\\." + tryLater;
    QTest::newRow("a damaged pack")
        << "damaged pack"
        << "^Error 37: The update center's content pack is damaged: http\\S+\\.ozpc: \\S+: (inflating failed: |(MD5|CRC-32) "
           "of the (decoded|packed) bytes is |VCDIFF decoding failed: ).+\\. Try again later\\. If it goes on, the "
           "game's publisher must publish the update again\\.$"
        << "^A file of the update, \\S+, arrived damaged\\.<br />Try again later\\. If it goes on, the game's "
           "publisher must publish the update again\\.$";
    QTest::newRow("a damaged tree of the center")
        << "damaged tree"
        << "^Error 37: The update center's tree of version 2 is damaged: {center}projects/{project}/updates/trees/"
           "2\\.tree: its CRC-32 is [0-9a-fA-F]+, not [0-9a-fA-F]+\\. Try again later\\. If it goes on, the game's "
           "publisher must publish the update again\\.$"
        << "^A file of the update arrived damaged\\.<br />Try again later\\. If it goes on, the game's publisher "
           "must publish the update again\\.$";
    // Root may not write there either: no update button to click first.
    QTest::newRow("a game directory nobody may write")
        << "immutable"
        << "^Error 146: The game in {dir} can not be updated to 1, not even with administrator rights: Operation not "
           "permitted$"
        << "^Version 1 of the game is available, but it can not be installed: not even an administrator may write in "
           "the game folder\\.<br />Ask whoever manages this computer to make the game folder writable, then start "
           "the updater again\\.$";
    QTest::newRow("a full disk") << "disk full" << "" << "";
    QTest::newRow("a project that can not be loaded")
        << "no cache" << "^Error 146: Cache directory {blocked}/cache/Brenvo can not be reached: .+$"
        << "^Cache directory {blocked}/cache/Brenvo can not be reached: .+$";
}

// Each failure reaches the window as one error event whose text is
// osmero-update's failure line: the error, its cause and what to do;
// never an empty message. Its HTML is the player's: no address of a server
// the player does not run, the error's number and cause left to the
// details.
void tst_OsmeroUpdateEngine::errorSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, html);
    QUrl center = m_center.centerUrl();
    QString project = m_center.projectName();
    const auto publish = [this](const QStringList& versions, const QUrl& at = QUrl()) {
        QStringList folders;
        for (const QString& version : versions)
            folders << m_center.gamePath(version);
        return m_center.publish(folders, {"--final", QString::number(versions.size())}, at);
    };
    if (kind == "refused") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        center = QUrl(QString("http://127.0.0.1:%1/").arg(probe.serverPort()));
    } else if (kind == "website") {
        center = m_center.server().url("website/");
    } else if (kind == "no ranges") {
        // A file lost since the installation comes from a part of a pack.
        QVERIFY(publish({"v1"}));
        runToTheEnd();
        const QStringList files = installedFiles(gameDir()).keys();
        QVERIFY(!files.isEmpty());
        QVERIFY(QFile::remove(QDir(gameDir()).filePath(files.first())));
        center = m_center.server().url("no-ranges/" + m_center.caseName() + "/");
        QVERIFY(publish({"v1", "v2"}, center));
    } else if (kind == "damaged pack") {
        QVERIFY(publish({"v1"}));
        runToTheEnd();
        QVERIFY(publish({"v1", "v2"}));
        QVERIFY(damagePacks(m_center.centerDir()));
    } else if (kind == "damaged tree") {
        // Its size kept: only the check of its bytes finds it.
        QVERIFY(publish({"v1"}));
        runToTheEnd();
        QVERIFY(publish({"v1", "v2"}));
        const QString tree = m_center.centerDir() + "/projects/" + project + "/updates/trees/2.tree";
        QByteArray bytes = readFile(tree);
        QVERIFY2(!bytes.isEmpty(), qPrintable(tree));
        for (int i = 0; i < bytes.size(); i += 3)
            bytes[i] = char(bytes.at(i) ^ 0x5a);
        QVERIFY(writeFile(tree, bytes));
    } else if (kind == "immutable") {
        // Immutable: not even root may write there.
        QVERIFY(publish({"v1"}));
        QVERIFY(QDir().mkpath(gameDir()));
        if (QProcess::execute("chattr", {"+i", gameDir()}) != 0)
            QSKIP("chattr +i is not available on this file system");
    } else if (kind == "disk full") {
        QSKIP("a full disk needs a small file system mounted for the updater's process alone; the test runs the "
              "engine in its own process (osmero-update's tests fill a disk)");
    }
    // The per-user cache, where the project's lock and journal live, behind
    // a file: no place for it, under the temporary directory or elsewhere.
    const QString blocked = m_install.filePath("blocked");
    const QByteArray tmp = qgetenv("TMPDIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        cache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cache);
    });
    if (kind == "no cache") {
        QVERIFY(writeFile(blocked, "a file where a directory should be"));
        qputenv("TMPDIR", QFile::encodeName(blocked + "/tmp"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked + "/cache"));
    }

    LogCapture log;
    const std::unique_ptr<TestHost> test = host(center, project);
    QVERIFY(test->load());
    // The player agrees when asked for the rights to write there.
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 256") || log.contains("plugin R state 4"),
                              qPrintable(log.messages().join('\n')), 60000);
    if (log.contains("plugin R state 4"))
        QVERIFY(QMetaObject::invokeMethod(test->host()->engine(), "elevationGranted"));
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 256"), qPrintable(log.messages().join('\n')), 60000);
    if (kind == "immutable")
        QCOMPARE(statesTold(log), (QStringList{"2", "256"}));
    const QStringList events = log.messages().filter(QRegularExpression("^plugin R event 1 "));
    QCOMPARE(events.size(), 1);
    const QRegularExpressionMatch event =
        QRegularExpression("^plugin R event 1 code (\\d+) level 2: (.*)$").match(events.first());
    QVERIFY(event.hasMatch());
    const auto fill = [&](QString pattern) {
        return pattern.replace("{center}", QRegularExpression::escape(center.toString()))
            .replace("{project}", QRegularExpression::escape(project))
            .replace("{dir}", QRegularExpression::escape(gameDir()))
            .replace("{blocked}", QRegularExpression::escape(blocked));
    };
    const QString said = event.captured(2);
    QVERIFY2(QRegularExpression(fill(text)).match(said).hasMatch(),
             qPrintable(QString("%1\n  does not match\n%2").arg(said, fill(text))));
    QVERIFY2(said.startsWith("Error " + event.captured(1) + ": "), qPrintable(said));

    const QStringList shown = log.messages().filter(QRegularExpression("^plugin R error html: "));
    QCOMPARE(shown.size(), 1);
    const QString box = shown.first().mid(QString("plugin R error html: ").size());
    QVERIFY2(QRegularExpression(fill(html)).match(box).hasMatch(),
             qPrintable(QString("%1\n  does not match\n%2").arg(box, fill(html))));
    for (const char* word : {"update center", "its URL", "--center"})
        QVERIFY2(!box.contains(QLatin1String(word)), qPrintable(box));
}

void tst_OsmeroUpdateEngine::gameNewerThanItsServerStaysPlayable_data()
{
    QTest::addColumn<bool>("sameAddress");
    QTest::addColumn<QString>("event"); // after "plugin R event 1 "; {center} the center's address
    QTest::addColumn<QString>("details");
    // A center at a new address fails the run; one rolled back at the
    // game's own finds it up to date, and says what it offers.
    QTest::newRow("a new center")
        << false
        << "code 1024 level 2: Error 1024: The update center {center} offers neither version 2 nor a later one: its "
           "newest final version is 1"
        << "Error 1024: version 2 installed, the server's newest is 1 ({center})";
    QTest::newRow("its own center, rolled back")
        << true
        << "code 0 level 2: The update center {center} offers neither version 2 nor a later one: its newest final "
           "version is 1"
        << "version 2 installed, the server's newest is 1 ({center})";
}

// A game at version 2 whose center offers only version 1: the player reads
// that the game is newer than what its server offers, the details name
// both versions and the center, and the game is left as it is and playable
// beside the box (UpToDate with UpdateFailed); the log keeps
// osmero-update's line.
void tst_OsmeroUpdateEngine::gameNewerThanItsServerStaysPlayable()
{
    QFETCH(bool, sameAddress);
    QFETCH(QString, event);
    QFETCH(QString, details);
    QVERIFY(m_center.publish({m_center.gamePath("v1"), m_center.gamePath("v2")}, {"--final", "2"}));
    runToTheEnd();
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v2")));
    if (sameAddress) {
        QVERIFY(QDir(m_center.centerDir()).removeRecursively());
    } else {
        m_center.endCase();
        QVERIFY(m_center.beginCase());
    }
    QVERIFY(m_center.publish({m_center.gamePath("v1")}, {"--final", "1"}));

    LogCapture log;
    const std::unique_ptr<TestHost> test = host();
    QVERIFY(test->load());
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 272") || log.contains("plugin R state 256")
                                  || log.contains("plugin R state 16"),
                              qPrintable(log.messages().join('\n')), 60000);
    QCOMPARE(statesTold(log), (QStringList{"2", "272"}));
    const QString center = m_center.centerUrl().toString();
    QCOMPARE(log.messages().filter(QRegularExpression("^plugin R event 1 ")),
             QStringList{"plugin R event 1 " + event.replace("{center}", center)});
    QVERIFY(log.contains("plugin R error html: Your game is newer than what its update server offers.<br />You can "
                         "play it as it is. If the server still offers only older versions later, tell the game's "
                         "publisher."));
    QVERIFY2(log.contains("plugin R error details: " + details.replace("{center}", center)),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(test->api()->getSetting("GAME_VERSION").toString(), QString("2"));
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v2")));
}

void tst_OsmeroUpdateEngine::windowReachesTheNewestFinalVersion_data()
{
    QTest::addColumn<int>("installed"); // the final version installed first, 0: none
    QTest::addColumn<QString>("broken"); // what of version 3 the center lacks
    QTest::addColumn<QStringList>("reached"); // the versions the start's updates reach
    QTest::addColumn<bool>("upToDate");
    QTest::newRow("a new install") << 0 << "" << QStringList{"1", "2", "3", "4"} << true;
    QTest::newRow("from version 3") << 3 << "" << QStringList{"4"} << true;
    QTest::newRow("version 3's packs damaged") << 0 << "damaged packs" << QStringList{"1", "2"} << false;
    QTest::newRow("version 3's patch missing") << 0 << "missing patch" << QStringList{"1", "2"} << false;
}

// A center offering final versions 1 to 4: in one start the window's engine
// updates one final version after the other, each update's progress named
// in the window ("Updating to version 2 of 4"), and says up to date, with
// version 4, only at the end; an update that fails on the way ends there,
// the box saying which version the game is at.
void tst_OsmeroUpdateEngine::windowReachesTheNewestFinalVersion()
{
    QFETCH(int, installed);
    QFETCH(QString, broken);
    QFETCH(QStringList, reached);
    QFETCH(bool, upToDate);
    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
    QStringList folders;
    for (int version = 1; version <= 4; ++version)
        folders << m_center.gamePath(QString("v%1").arg(version));
    if (installed != 0) {
        QVERIFY(m_center.publish(folders.mid(0, installed), {"--final", QString::number(installed)}));
        runToTheEnd();
        QCOMPARE(installedFiles(gameDir()), installedFiles(folders.at(installed - 1)));
    }
    QVERIFY(m_center.publish(folders));
    const QString patches = m_center.centerDir() + "/projects/" + m_center.projectName() + "/updates/patches/";
    if (broken == "missing patch")
        QVERIFY(QFile::remove(patches + "2_3.zip"));
    else if (broken == "damaged packs")
        QVERIFY(damagePatchPacks(m_center.centerDir(), m_center.projectName(), "2_3"));

    LogCapture log;
    std::unique_ptr<TestHost> test = host();
    QVERIFY(test->plugins().addPlugin("quenzointerface", "", INTERFACE_PLUGIN));
    QVERIFY(test->load());
    auto* window = qobject_cast<QGraphicsView*>(test->api()->getSetting("MAIN_WINDOW").value<QWidget*>());
    QVERIFY2(window, "the game window is open");
    IUpdateEngine* engine = test->host()->engine();
    QSignalSpy results(engine, &IUpdateEngine::projectUpdated);

    // What the window shows at the first report of each update, once the
    // window has taken it.
    QStringList named;
    QStringList unseen;
    QObject watch;
    connect(engine, &IUpdateEngine::progress, &watch, [&](const bvo::osmero::Progress& progress) {
        const QRegularExpressionMatch name =
            QRegularExpression("^Updating to version (\\d+) of 4$").match(progress.message());
        if (!name.hasMatch() || named.contains(name.captured(1)))
            return;
        named << name.captured(1);
        const QStringList shown = shownTexts(window);
        if (!anyContains(shown, progress.message()))
            unseen << progress.message() + " not in: " + shown.join(" | ");
        saveScreenshot(window, row + "-updating-to-" + name.captured(1));
    });
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin R state 16") || log.contains("plugin R state 256"),
                              qPrintable(log.messages().join('\n')), 120000);
    saveScreenshot(window, row + "-end");

    QCOMPARE(statesTold(log), (QStringList{"2", "8", upToDate ? "16" : "256"}));
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join('\n')));
    QStringList versions;
    for (const QList<QVariant>& result : qAsConst(results)) {
        const auto value = result.first().value<bvo::osmero::UpdateResultPtr>();
        if (value->error == bvo::osmero::OsmeroError::NoError)
            versions << value->newVersion.toString();
    }
    QCOMPARE(versions, reached);
    QCOMPARE(results.count(), reached.size() + (upToDate ? 0 : 1));
    QCOMPARE(test->api()->getSetting("GAME_VERSION").toString(), reached.last());
    if (upToDate) {
        QCOMPARE(named, reached);
        QVERIFY2(anyContains(shownTexts(window), "Quenzo is up to date - Game version : <b>4</b>"),
                 qPrintable(shownTexts(window).join('\n')));
        QCOMPARE(installedFiles(gameDir()), installedFiles(m_center.gamePath("v4")));
        return;
    }
    QCOMPARE(named.mid(0, reached.size()), reached);
    const QString said = "The game is at version 2: its update to version 3 did not complete.";
    const QStringList events = log.messages().filter(QRegularExpression("^plugin R event 1 "));
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.first().endsWith(' ' + said), qPrintable(events.first()));
    const QStringList html = log.messages().filter("plugin R error html: ");
    QCOMPARE(html.size(), 1);
    QVERIFY2(html.first().endsWith("<br /><br />" + said), qPrintable(html.first()));
    QVERIFY2(anyContains(shownTexts(window), said), qPrintable(shownTexts(window).join('\n')));
    QVERIFY2(!anyContains(shownTexts(window), "up to date"), qPrintable(shownTexts(window).join('\n')));
}

// Stopped once the first update of a start has reached version 1, the
// engine ends its run (whether the next update had begun or not), goes no
// further, and the plug-ins hear nothing more.
void tst_OsmeroUpdateEngine::stopOnTheWayEndsTheRun()
{
    QStringList folders;
    for (const char* version : {"v1", "v2", "v3", "v4"})
        folders << m_center.gamePath(version);
    QVERIFY(m_center.publish(folders));
    LogCapture log;
    const std::unique_ptr<TestHost> test = host();
    QVERIFY(test->load());
    IUpdateEngine* engine = test->host()->engine();
    QStringList reached;
    QObject watch;
    connect(engine, &IUpdateEngine::projectUpdated, &watch, [&](const bvo::osmero::UpdateResultPtr& result) {
        reached << result->newVersion.toString();
        if (reached.size() == 1)
            test->host()->stopEngine();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Engine stopped"), qPrintable(log.messages().join('\n')), 60000);
    QVERIFY2(!log.contains("did not end"), qPrintable(log.messages().join('\n')));
    // What the engine's thread had sent before it ended.
    QCoreApplication::processEvents();
    QCOMPARE(reached, QStringList{"1"});
    QCOMPARE(statesTold(log), (QStringList{"2", "8"}));
    QCOMPARE(test->api()->getSetting("GAME_VERSION").toString(), QString("1"));
    QVERIFY2(!log.contains("Version 2 installed"), qPrintable(log.messages().join('\n')));
}

QTEST_MAIN(tst_OsmeroUpdateEngine)
#include "tst_OsmeroUpdateEngine.moc"
