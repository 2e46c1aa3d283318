/*
 * Checks RemoteProject end to end against a local HTTP server, from the documents an update center
 * serves to the patches, tree and scripts offered to an installed project. A case publishes game
 * directories or writes state.ici and mesh.json by hand, then builds a RemoteProject for a chosen
 * installed version and loads the documents over HTTP. loadState() brings the final versions and
 * components, loadUpdates() the versions, patches, trees and scripts, and nextUpdate() combines
 * the two. The server is shared by the whole run, while the Osmero root, which holds the settings
 * and the last error, and the project directory are renewed around each test.
 */
#include <bvo/osmero/Project.h>
#include <bvo/osmero/ProjectNode.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateCenter.h>

#include "local/serialization/ProjectLoader.h"
#include "remote/serialization/NextVersionTreeFile.h"

#include <LogCapture.h>
#include <NginxServer.h>
#include <RemoteCenterFixture.h>
#include <TestFiles.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <vornik/HashCrc32.h>
#include <vornik/Snappy.h>

#include <QtTest>

#include <memory>

using namespace bvo::osmero;

namespace {

bvo::VersionNumber v(const char* text)
{
    return bvo::VersionNumber(text);
}

// "1>2" per patch, in list order.
QStringList chainText(const QList<RemoteProject::Patch>& patches)
{
    QStringList text;
    for (const RemoteProject::Patch& p : patches)
        text << p.origin.toString() + ">" + p.destination.toString();
    return text;
}

// A mesh.json listing the versions and the patches "a>b".
QByteArray meshJson(const QStringList& versions, const QStringList& patches, const QByteArray& format = "2.3")
{
    QStringList v;
    for (const QString& number : versions)
        v << QString::fromUtf8(R"({"number": "%1"})").arg(number);
    QStringList p;
    for (const QString& patch : patches) {
        // Each patch text must contain a '>', since both ends are read without a check.
        const QStringList ends = patch.split('>');
        const QString object = R"({"origin": "%1", "destination": "%2", "format": "2.0",
            "content": {"crc32": "0000abcd", "size": 10, "mirrors": ["http://m.example/%1_%2.zip"]}})";
        p << object.arg(ends.at(0), ends.at(1));
    }
    // The key is spelled "patchs" in the document itself, so it must stay that way here and in the
    // hand-written lists below.
    return QString::fromUtf8(R"({"format": "%1", "versions": [%2], "patchs": [%3]})")
        .arg(QString::fromLatin1(format), v.join(','), p.join(','))
        .toUtf8();
}

// A state file offering the versions, in this order, to be installed.
QByteArray stateIci(const QStringList& versions, const QByteArray& format = "2.3")
{
    // Each entry ends with a comma, the last one too, so these cases also rely on the reader
    // accepting a trailing comma. An empty list gives an empty array, which is still a valid
    // state.
    QByteArray text = "format = \"" + format + "\"\nversions = [\n";
    for (const QString& number : versions)
        text += "  { number = \"" + number.toUtf8() + "\", action = \"install\" },\n";
    return text + "]\ncomponents = [ { name = \"main\" } ]\n";
}

} // namespace

// QtTest runs the private slots in declaration order, with init() before and cleanup() after each
// data row. A slot whose name ends in _data only fills the table for the test of the same name.
class tst_RemoteProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishedCenter();
    void reloadDoesNotDuplicate();
    void stateFormat_data();
    void stateFormat();
    void stateErrors_data();
    void stateErrors();
    void actions_data();
    void actions();
    void meshFallsBackOnce();
    void meshServerErrorHasNoFallback();
    void badSnappy();
    void badJson_data();
    void badJson();
    void meshFormat();
    void meshDetails();
    void legacyScripts_data();
    void legacyScripts();
    void targetChoice_data();
    void targetChoice();
    void publishedChains_data();
    void publishedChains();
    void walk_data();
    void walk();
    void fullChain_data();
    void fullChain();
    void corruptedTree();
    void unreadableTree();
    void targetWithoutTree();
    void scriptsOfTarget();
    void nullUpdate();
    void deprecated();

private:
    QString centerDir() const { return m_center.centerDir(); }
    QUrl centerUrl() const { return m_center.centerUrl(); }
    QString updatesDir() const { return centerDir() + "/projects/game/updates/"; }
    QString updatesUrl() const { return centerUrl().toString() + "projects/game/updates/"; }
    // The installed project: one file of `version`, or nothing when empty.
    QSharedPointer<Project> project(const QString& version);
    std::unique_ptr<RemoteProject> remote(const QString& localVersion, const QUrl& root = QUrl());
    void publishGame(const QStringList& versions = {"v1", "v2", "v3"});
    // GET requests of this case for a file of the project's updates.
    int gets(const QString& file) const;

    // Started once in initTestCase(); beginCase() and endCase() then bracket each test.
    RemoteCenterFixture m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Settings put in its env() by one test, such as FORCE_UPDATE, and the error it left behind
    // end with this object.
    std::unique_ptr<Osmero> m_root;
};

void tst_RemoteProject::initTestCase()
{
    // An exact-match location outside any case's directory, used only by
    // meshServerErrorHasNoFallback(). A missing file could only produce a 404, so the 500 has to
    // be configured before the server starts.
    QVERIFY2(m_center.start({"location = /status500/projects/game/updates/mesh { return 500; }"}),
             qPrintable(m_center.errorString()));
}

void tst_RemoteProject::init()
{
    QVERIFY(m_center.beginCase());
    m_dir.reset(new QTemporaryDir);
    m_root.reset(new Osmero);
}

void tst_RemoteProject::cleanup()
{
    // The root goes before the directory whose paths its projects were loaded with. The
    // RemoteProject of a test is a local of the test function, so it is already gone here.
    m_root.reset();
    m_dir.reset();
    m_center.endCase();
}

// The single file node is the only place where the installed version is given, so "1" here is what
// makes RemoteProject see version 1 as installed. With an empty version the tree stays without
// files, which stands for nothing installed.
QSharedPointer<Project> tst_RemoteProject::project(const QString& version)
{
    QSharedPointer<Project> p(
        bv_load_project(m_root->api(), "game", QDir(m_dir->filePath("game")), QDir(m_dir->filePath("cache")), true));
    if (p && !version.isEmpty()) {
        auto* node = new ProjectNode;
        node->setName("a.bin");
        node->setVersion(bvo::VersionNumber(version));
        p->tree().root()->addChild(node);
    }
    return p;
}

// The UpdateCenter ends with this call while the RemoteProject it made lives on in the test. An
// empty root means the fixture's own center; another root lets a test aim at a different part of
// the server.
std::unique_ptr<RemoteProject> tst_RemoteProject::remote(const QString& localVersion, const QUrl& root)
{
    const UpdateCenter center(root.isEmpty() ? centerUrl() : root, m_root->api());
    return std::unique_ptr<RemoteProject>(center.project(project(localVersion)));
}

// Directory v1 is published as version 1, and so on. QVERIFY2 leaves only this helper: on a failed
// publish the test is marked as failed but its next lines still run.
void tst_RemoteProject::publishGame(const QStringList& versions)
{
    QStringList directories;
    for (const QString& version : versions)
        directories << m_center.gamePath(version);
    QVERIFY2(m_center.publish(directories), qPrintable(m_center.errorString()));
}

int tst_RemoteProject::gets(const QString& file) const
{
    // The server's log covers the whole run, so the case name in the path is what keeps the
    // requests of other tests out of the count. The comparison is exact: asking for "mesh" does
    // not count "mesh.json".
    const QString uri = "/" + m_center.caseName() + "/projects/game/updates/" + file;
    int count = 0;
    for (const NginxServer::Request& r : m_center.server().requests()) {
        if (r.method == "GET" && r.uri == uri)
            ++count;
    }
    return count;
}

// Walks through a regular center: the state first, then the update list, checking what each of the
// two loads fills in.
void tst_RemoteProject::publishedCenter()
{
    publishGame();
    auto r = remote("1");
    QVERIFY(r->loadState());
    QStringList finals;
    for (const RemoteProject::FinalVersion& f : r->finalVersions()) {
        finals << f.number.toString();
        QVERIFY(!f.preInstall);
    }
    QCOMPARE(finals, (QStringList{"1", "2", "3"}));
    QCOMPARE(r->components().size(), 1);
    QCOMPARE(r->components().first().name(), QByteArray("main"));
    QVERIFY2(!r->components().first().isOptional(), "the published component is mandatory");

    QVERIFY(r->loadUpdates());
    // The compressed list is asked for first, and the plain one is not requested when that
    // succeeds.
    QCOMPARE(gets("mesh"), 1);
    QCOMPARE(gets("mesh.json"), 0);
    QCOMPARE(r->versions().size(), 3);
    // Publishing three versions gives one full patch from 0 for each, plus one step between
    // neighbours: 3 + 2 = 5 patches, ordered by origin and then by destination.
    QCOMPARE(chainText(r->patches()), (QStringList{"0>1", "0>2", "0>3", "1>2", "2>3"}));
    for (const RemoteProject::Patch& p : r->patches()) {
        QVERIFY(p.mirror.startsWith(centerUrl().toString()));
        QVERIFY(p.size > 0);
        QCOMPARE(p.format, v("2.0"));
    }
    QCOMPARE(r->trees().size(), 3);
    // The path is relative to the center's root, not to the updates directory.
    QCOMPARE(r->trees().value(v("2")).path, QString("projects/game/updates/trees/2.tree"));
    QVERIFY(r->hasUpdate());
    QVERIFY(!m_root->hasError());
}

// Both loads must replace what the previous load stored. If they appended, the second round would
// give 6 final versions and 10 patches instead of 3 and 5.
void tst_RemoteProject::reloadDoesNotDuplicate()
{
    publishGame();
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    const auto patches = chainText(r->patches());
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    QCOMPARE(r->finalVersions().size(), 3);
    QCOMPARE(r->components().size(), 1);
    QCOMPARE(r->versions().size(), 3);
    QCOMPARE(chainText(r->patches()), patches);
    QCOMPARE(r->trees().size(), 3);
}

// The rows sit on both edges of the accepted range: 1.0 and 2.3 are read, 0.9 and 2.4 are refused,
// and so is text that is no version number.
void tst_RemoteProject::stateFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("supported");
    QTest::newRow("2.3") << QByteArray("2.3") << true;
    QTest::newRow("1.0") << QByteArray("1.0") << true;
    QTest::newRow("2.4") << QByteArray("2.4") << false;
    QTest::newRow("0.9") << QByteArray("0.9") << false;
    QTest::newRow("not a version") << QByteArray("two") << false;
}

void tst_RemoteProject::stateFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, supported);
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci({"1"}, format)));
    auto r = remote("1");
    QCOMPARE(r->loadState(), supported);
    if (!supported) {
        const OsmeroError error = m_root->lastError();
        QCOMPARE(int(error), 129);
        QCOMPARE(error.message(), QStringLiteral("The file %1 can not be read, because its format is not supported")
                                      .arg(updatesUrl() + "state.ici"));
        // A refused document must leave nothing half loaded behind.
        QVERIFY(r->finalVersions().isEmpty());
    } else {
        QCOMPARE(r->finalVersions().size(), 1);
    }
}

// Where a message or reason contains %1, stateErrors() puts the URL of state.ici there.
void tst_RemoteProject::stateErrors_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason"); // the cause; in the log too, for a document that does not read
    QTest::newRow("missing") << QByteArray() << 404 << "Can not download %1" << "server replied 404 Not Found";
    const QString damaged = QStringLiteral("Invalid JSON datas in state.json");
    // The second line is 14 characters long, so column 15 is the position just past its end, where
    // the closing brace was expected.
    QTest::newRow("syntax error") << QByteArray("format = \"2.3\"\nversions = [ {") << 37 << damaged
                                  << "line 2, column 15: missing '}'";
    // Column 10 is the '$'. The name is looked up among the document's own variables, so HOME is
    // unknown even if the process has it in its environment.
    QTest::newRow("unknown variable") << QByteArray("format = ${HOME}") << 37 << damaged
                                      << "line 1, column 10: unknown variable 'HOME'";
    // The n-th name of the dotted key stands at column 2n - 1, so the 65th is at 129 and the error
    // points just past it. The depth limit has to stop the reader there, long before 60000 levels
    // of nesting.
    QTest::newRow("60000 dotted levels")
        << "format = \"2.3\"\nv" + QByteArray(".v").repeated(59999) + " = 1" << 37 << damaged
        << "line 2, column 130: nesting deeper than 64";
    // After the 11 characters of "versions = ", each "if fantomas then " takes 17. The 65th "if"
    // therefore starts at 12 + 64 * 17 = 1100, and column 1102 is just past it: the same limit of
    // 64 as for dotted keys.
    QTest::newRow("40000 nested conditionals")
        << "format = \"2.3\"\nversions = " + QByteArray("if fantomas then ").repeated(40000) << 37 << damaged
        << "line 2, column 1102: nesting deeper than 64";
    // A web site's page is no damaged document: the URL leads elsewhere.
    QTest::newRow("a web page") << QByteArray("\n  <!DOCTYPE html><html><body>Welcome</body></html>\n") << 37
                                << "%1 is a web page, not the update center's state document" << "";
}

void tst_RemoteProject::stateErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    // Without a file the server answers 404, which is the "missing" row.
    if (!content.isEmpty())
        QVERIFY(writeFile(updatesDir() + "state.ici", content));
    const QString url = updatesUrl() + "state.ici";
    auto r = remote("1");
    LogCapture log;
    QVERIFY(!r->loadState());
    const OsmeroError error = m_root->lastError();
    QCOMPARE(int(error), type);
    // arg() is called only when there is a %1 to fill, because Qt prints a warning when the marker
    // is missing.
    QCOMPARE(error.message(), message.contains(QLatin1String("%1")) ? message.arg(url) : message);
    QCOMPARE(error.cause(), reason);
    if (type == 37) {
        QCOMPARE(error.get(OsmeroError::UrlValue).toUrl(), QUrl(url));
        // What the window words as a damaged download.
        QCOMPARE(error.get(OsmeroError::DamagedFileValue).toString(), reason.isEmpty() ? QString() : url);
    }
    // The reason has to be a complete log message, not just a part of one. The web page row has no
    // reason and the missing file is not a reading error, so both skip this.
    if (type == 37 && !reason.isEmpty())
        QVERIFY2(log.messages(5).contains(reason), qPrintable(log.messages(5).join('\n')));
}

// Only the exact text "install" offers a version for installation; a missing action or another
// spelling falls back to pre-installation.
void tst_RemoteProject::actions_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("predeployedFlag");
    QTest::addColumn<bool>("preInstall");
    QTest::newRow("install") << QByteArray(R"(action = "install")") << false << false;
    QTest::newRow("no action") << QByteArray() << false << true;
    QTest::newRow("Install, capital") << QByteArray(R"(action = "Install")") << false << true;
    // The condition is decided by the INSTALL_PREDEPLOYED_VERSIONS setting, which actions() turns
    // on for the last row only: unset gives "predeploy", set gives "install".
    const QByteArray fantomas = R"(action = if fantomas then "install" else "predeploy")";
    QTest::newRow("fantomas unset") << fantomas << false << true;
    QTest::newRow("fantomas set") << fantomas << true << false;
}

void tst_RemoteProject::actions()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, predeployedFlag);
    QFETCH(bool, preInstall);
    // For the row without an action the entry reads { number = "2",  }, so a trailing comma inside
    // an object must be accepted too. Of the components, "main" says nothing about being optional
    // and must come out as mandatory, in the listed order.
    QVERIFY(writeFile(updatesDir() + "state.ici",
                      "format = \"2.3\"\nversions = [ { number = \"2\", " + entry
                          + " } ]\ncomponents = [ { name = \"hd\", optional = true }, { name = \"main\" } ]\n"));
    // Has to be set before the state is loaded, so that the condition in the entry sees it.
    if (predeployedFlag)
        m_root->env()->set("INSTALL_PREDEPLOYED_VERSIONS", true);
    auto r = remote("1");
    QVERIFY(r->loadState());
    QCOMPARE(r->finalVersions().size(), 1);
    QCOMPARE(r->finalVersions().first().preInstall, preInstall);
    QCOMPARE(r->components().size(), 2);
    QVERIFY(r->components().at(0).isOptional());
    QVERIFY(!r->components().at(1).isOptional());
}

// With the compressed list gone, its 404 leads to a single request for mesh.json, which must give
// the same patches as in publishedCenter().
void tst_RemoteProject::meshFallsBackOnce()
{
    publishGame();
    QVERIFY(QFile::remove(updatesDir() + "mesh"));
    auto r = remote("1");
    QVERIFY(r->loadUpdates());
    QCOMPARE(gets("mesh"), 1);
    QCOMPARE(gets("mesh.json"), 1);
    QCOMPARE(chainText(r->patches()), (QStringList{"0>1", "0>2", "0>3", "1>2", "2>3"}));
    // The 404 that the legacy mesh answers is no failed request of the run.
    QTRY_COMPARE(m_root->networkManager()->monitor()->infos(QUrl(updatesUrl() + "mesh")).httpStatus, 404);
    // The wait just above matters for this check: until the monitor has recorded the 404, it could
    // pass simply because nothing was there to count as failed.
    QVERIFY(!m_root->networkManager()->monitor()->hasFailedRequests());
}

// Only a missing compressed list leads to the plain one. A 500 says nothing about whether the file
// exists, so the load must fail and report the URL it asked for.
void tst_RemoteProject::meshServerErrorHasNoFallback()
{
    auto r = remote("1", m_center.server().url("status500/"));
    QVERIFY(!r->loadUpdates());
    QCOMPARE(m_root->lastError().message(),
             QStringLiteral("Can not download %1").arg(m_center.server().url("status500/projects/game/updates/mesh").toString()));
    // These requests lie outside the case's directory, so gets() would not find them and the whole
    // log is searched by full path.
    for (const NginxServer::Request& request : m_center.server().requests())
        QVERIFY2(request.uri != "/status500/projects/game/updates/mesh.json",
                 "a server error is no reason to try the plain list");
}

// Publishing also leaves a valid mesh.json next to the damaged mesh. The load must still fail with
// no patches, since a list that is present but unreadable is no reason to fall back.
void tst_RemoteProject::badSnappy()
{
    publishGame();
    QVERIFY(writeFile(updatesDir() + "mesh", QByteArray("\xff\xff\xff\xff\x0f not snappy at all")));
    auto r = remote("1");
    LogCapture log;
    QVERIFY(!r->loadUpdates());
    QVERIFY(log.contains("Mesh decompression failed", 5));
    const OsmeroError error = m_root->lastError();
    QCOMPARE(int(error), 37);
    // The message names mesh.json for either form of the list; the file that was really read is
    // found in DamagedFileValue, here the compressed one.
    QCOMPARE(error.message(), QStringLiteral("Invalid JSON datas in mesh.json"));
    QCOMPARE(error.cause(), QStringLiteral("it is not snappy-compressed data"));
    QCOMPARE(error.get(OsmeroError::DamagedFileValue).toString(), updatesUrl() + "mesh");
    QVERIFY(r->patches().isEmpty());
}

void tst_RemoteProject::badJson_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::newRow("snappy list") << true;
    QTest::newRow("plain list") << false;
}

// The JSON stops inside an open array. Uncompressed, only mesh.json is written, so it is reached
// through the 404 of the compressed list. The error must carry the URL of the file that was
// downloaded in each row.
void tst_RemoteProject::badJson()
{
    QFETCH(bool, compressed);
    const QByteArray json = "{\"format\": \"2.3\", \"versions\": [";
    QString url = updatesUrl() + "mesh.json";
    if (compressed) {
        QByteArray packed;
        QVERIFY(snappy::compress(json, packed));
        QVERIFY(writeFile(updatesDir() + "mesh", packed));
        url = updatesUrl() + "mesh";
    } else {
        QVERIFY(writeFile(updatesDir() + "mesh.json", json));
    }
    auto r = remote("1");
    QVERIFY(!r->loadUpdates());
    const OsmeroError error = m_root->lastError();
    QCOMPARE(int(error), 37);
    QCOMPARE(error.message(), QStringLiteral("Invalid JSON datas in mesh.json"));
    // The exact offset is left open; only a cause that gives the position of the error is
    // required.
    QVERIFY2(error.cause().startsWith("offset "), qPrintable(error.cause()));
    QCOMPARE(error.get(OsmeroError::UrlValue).toUrl(), QUrl(url));
    QCOMPARE(error.get(OsmeroError::DamagedFileValue).toString(), url);
}

// The update list obeys the same upper limit as the state, so 2.4 is refused here too, and the
// error names the plain list that was actually read.
void tst_RemoteProject::meshFormat()
{
    QVERIFY(writeFile(updatesDir() + "mesh.json", meshJson({"1"}, {}, "2.4")));
    auto r = remote("1");
    QVERIFY(!r->loadUpdates());
    QCOMPARE(int(m_root->lastError()), 129);
    QCOMPARE(m_root->lastError().message(),
             QStringLiteral("The file %1 can not be read, because its format is not supported")
                 .arg(updatesUrl() + "mesh.json"));
}

void tst_RemoteProject::meshDetails()
{
    // One list with several irregular entries at once: version 1.10 twice, an entry that is no
    // object, a patch with no mirrors, one with two, and one without content.
    const QByteArray mesh = R"({"format": "2.0",
        "versions": [
            {"number": "1.10", "tree": {"crc": "ABCD", "size": 7},
             "scripts": [{"name": "post", "path": "s/post1.js", "crc": "00000001", "compression": "snappy"}]},
            {"number": "1.9", "deprecated": true},
            {"number": "1.10", "tree": {"crc": "0000beef", "size": 8},
             "scripts": [{"name": "pre", "path": "s/pre.js", "crc": "2"}]},
            "not an object"],
        "patchs": [
            {"origin": "1.9", "destination": "1.10", "content": {"crc32": "1", "size": 3, "mirrors": []}},
            {"origin": "1.10", "destination": "2", "content": {"mirrors": ["http://a/", "http://b/"]}},
            {"origin": "1.9", "destination": "1.9.5"}]})";
    QVERIFY(writeFile(updatesDir() + "mesh.json", mesh));
    auto r = remote("1.9");
    QVERIFY(r->loadUpdates());
    QStringList numbers;
    for (const RemoteProject::Version& version : r->versions())
        numbers << version.number.toString();
    // Versions are ordered by number and not as text, so 1.9 comes before 1.10. Repeated entries
    // are both kept, and the entry that is no object stays as a version without a number, which
    // sorts first.
    QCOMPARE(numbers, (QStringList{"", "1.9", "1.10", "1.10"}));
    QVERIFY(r->isDeprecated(v("1.9")));
    QVERIFY(!r->isDeprecated(v("1.10")));
    // A version that the list does not mention counts as deprecated, as 1.9 does by its flag.
    QVERIFY(r->isDeprecated(v("3")));
    // Trees are stored per version number, so the second entry of 1.10 replaces the first: 0xbeef
    // and 8 bytes remain, not 0xABCD and 7. Entries without a tree add nothing.
    QCOMPARE(r->trees().size(), 1);
    QCOMPARE(r->trees().value(v("1.10")).crc, 0xbeefu);
    QCOMPARE(r->trees().value(v("1.10")).size, quint64(8));
    // Unlike the trees, the scripts of both 1.10 entries are gathered in list order.
    const QList<RemoteProject::Script> scripts = r->scripts().value(v("1.10"));
    QCOMPARE(scripts.size(), 2);
    // A script's path starts from the center's root and is joined with a slash of its own, after
    // the one that ends the center's URL.
    QCOMPARE(scripts.at(0).url, centerUrl().toString() + "/s/post1.js");
    QCOMPARE(scripts.at(0).compression, QByteArray("snappy"));
    QCOMPARE(scripts.at(0).crc, 1u);
    QCOMPARE(scripts.at(1).name, QString("pre"));
    // Ordered by origin, then destination, whatever the order in the document: 1.9.5 is lower than
    // 1.10. The patch without content is still listed.
    QCOMPARE(chainText(r->patches()), (QStringList{"1.9>1.9.5", "1.9>1.10", "1.10>2"}));
    // An empty mirror list gives an empty mirror, and with several mirrors the first is taken.
    // Checksums are hexadecimal and need no leading zeros, so "1" reads as 1.
    QCOMPARE(r->patches().at(1).mirror, QString());
    QCOMPARE(r->patches().at(1).crc32, 1u);
    QCOMPARE(r->patches().at(2).mirror, QString("http://a/"));
}

void tst_RemoteProject::legacyScripts_data()
{
    QTest::addColumn<QStringList>("finals");
    QTest::newRow("two final versions") << QStringList{"1", "2"};
    QTest::newRow("no final version") << QStringList();
}

// In format 1.0 the scripts stand at the top level and belong to no version, so they are given to
// every final version of the state. That is why loadState() has to come before loadUpdates(), and
// why a state without final versions leaves no scripts.
void tst_RemoteProject::legacyScripts()
{
    QFETCH(QStringList, finals);
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci(finals)));
    QVERIFY(writeFile(updatesDir() + "mesh.json",
                      R"({"format": "1.0", "scripts": [{"name": "check.js", "crc": "cbf43926"}]})"));
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    QCOMPARE(r->scripts().size(), finals.size());
    for (const QString& number : finals) {
        const QList<RemoteProject::Script> scripts = r->scripts().value(bvo::VersionNumber(number));
        QCOMPARE(scripts.size(), 1);
        // These scripts have only a name, which is resolved against the updates directory and not
        // the center's root.
        QCOMPARE(scripts.first().url, centerUrl().toString() + "projects/game/updates/check.js");
        QCOMPARE(scripts.first().crc, 0xcbf43926u);
    }
}

void tst_RemoteProject::targetChoice_data()
{
    QTest::addColumn<QStringList>("finals");
    QTest::addColumn<QString>("target");
    QTest::newRow("1.5 then 1.6") << QStringList{"1.5", "1.6"} << "1.5";
    QTest::newRow("1.6 then 1.5") << QStringList{"1.6", "1.5"} << "1.6";
}

// Both final versions are newer than the installed 1.4 and have a direct patch. The order in
// state.ici decides, not the greater number.
void tst_RemoteProject::targetChoice()
{
    QFETCH(QStringList, finals);
    QFETCH(QString, target);
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci(finals)));
    QVERIFY(writeFile(updatesDir() + "mesh.json", meshJson({"1.4", "1.5", "1.6"}, {"1.4>1.5", "1.4>1.6"})));
    auto r = remote("1.4");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    const RemoteProject::Update update = r->nextUpdate();
    QCOMPARE(update.version, bvo::VersionNumber(target));
    QCOMPARE(chainText(update.patches), QStringList{"1.4>" + target});
    // A "to" that is no final version is the same as none.
    QCOMPARE(r->update(v("1.4"), v("9"), false).version, bvo::VersionNumber(target));
    // A requested version that is among the final ones wins over the list order, so both rows give
    // 1.6.
    QCOMPARE(r->update(v("1.4"), v("1.6"), false).version, v("1.6"));
}

void tst_RemoteProject::publishedChains_data()
{
    QTest::addColumn<QString>("local"); // empty: nothing installed
    QTest::addColumn<bool>("forceUpdate");
    QTest::addColumn<QString>("target"); // empty: the empty Update
    QTest::addColumn<QStringList>("chain");
    // The target is the first final version past the installed one: 1 goes to 2, although 3 is
    // offered as well.
    QTest::newRow("1 to the next version") << "1" << false << "2" << QStringList{"1>2"};
    QTest::newRow("2 to 3") << "2" << false << "3" << QStringList{"2>3"};
    QTest::newRow("up to date") << "3" << false << "" << QStringList();
    // With FORCE_UPDATE an up-to-date project gets its own version as target. No step is left to
    // take, so only the full patch from 0 remains.
    QTest::newRow("up to date, FORCE_UPDATE") << "3" << true << "3" << QStringList{"0>3"};
    // The full patch comes after the step, in addition to it.
    QTest::newRow("1, FORCE_UPDATE") << "1" << true << "2" << QStringList{"1>2", "0>2"};
    QTest::newRow("nothing installed") << "" << false << "1" << QStringList{"0>1"};
}

void tst_RemoteProject::publishedChains()
{
    QFETCH(QString, local);
    QFETCH(bool, forceUpdate);
    QFETCH(QString, target);
    QFETCH(QStringList, chain);
    publishGame();
    if (forceUpdate)
        m_root->env()->set("FORCE_UPDATE", true);
    auto r = remote(local);
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    const RemoteProject::Update update = r->nextUpdate();
    QCOMPARE(update.version.toString(), target);
    QCOMPARE(chainText(update.patches), chain);
    // The tree is null exactly in the rows without a target.
    QCOMPARE(update.tree.isNull(), target.isEmpty());
    if (!target.isEmpty()) {
        QVERIFY2(update.tree.find("readme.txt"), "the target's published tree is read");
        QVERIFY(!update.preInstall);
        for (auto it = update.tree.begin(); it != update.tree.end(); ++it)
            QCOMPARE(it->targetOs(), quint16(2));
    }
    if (target == "3") {
        // find() takes the path from the root of the tree. The pointer is tested first because the
        // size is read through it below.
        const NextVersionNode* game = update.tree.find("bin/game");
        QVERIFY(game && game->isFile());
        QVERIFY(update.tree.find("maps/one.map"));
        QCOMPARE(game->size(), 10u);
    }
}

// The walk starts at "from" and follows one patch at a time. A walk that does not reach the target
// returns an empty chain, not the part found so far, and its log line names the version where it
// stopped.
void tst_RemoteProject::walk_data()
{
    QTest::addColumn<QStringList>("patches");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("missing"); // the log line's "from" when there is no chain
    // The patches are listed in reverse; the chain must come out in the order they are applied.
    QTest::newRow("two links") << QStringList{"2>3", "1>2"} << "1" << "3" << QStringList{"1>2", "2>3"} << "";
    // From 1 the walk takes 1>3, because 1>5 would pass the target 4, and stops at 3, which has no
    // patch of its own.
    QTest::newRow("greatest destination not past the target")
        << QStringList{"1>2", "1>3", "1>5"} << "1" << "4" << QStringList() << "3";
    // With no destination up to 4 the walk does take 1>5, and then finds nothing that leads from 5
    // to 4.
    QTest::newRow("only past the target") << QStringList{"1>5"} << "1" << "4" << QStringList() << "5";
    QTest::newRow("same version") << QStringList{"1>2"} << "2" << "2" << QStringList() << "";
    // These cycle rows guard against an endless loop: after 1>2, the patch 2>1 leads back to a
    // version already visited, so the walk ends at 2.
    QTest::newRow("downgrade cycle") << QStringList{"1>2", "2>1"} << "1" << "3" << QStringList() << "2";
    QTest::newRow("patch to itself") << QStringList{"1>1"} << "1" << "3" << QStringList() << "1";
    QTest::newRow("cycle past the target") << QStringList{"1>5", "5>1"} << "1" << "4" << QStringList() << "5";
}

void tst_RemoteProject::walk()
{
    QFETCH(QStringList, patches);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, chain);
    QFETCH(QString, missing);
    // The version list is left empty because the walk depends on the patches alone.
    QVERIFY(writeFile(updatesDir() + "mesh.json", meshJson({}, patches)));
    auto r = remote(from);
    QVERIFY(r->loadUpdates());
    LogCapture log;
    QCOMPARE(chainText(r->mesh(bvo::VersionNumber(from), bvo::VersionNumber(to))), chain);
    if (!missing.isEmpty())
        QVERIFY2(log.contains(QStringLiteral("No patch from %1 to %2").arg(missing, to), 5),
                 qPrintable(log.messages().join('\n')));
}

// Pins the distance at which the full chain from 0 is added as an alternative. From 1 the listed
// versions 2 to 7 are six and the chain is added; from 2 there are five and only the direct patch
// is given.
void tst_RemoteProject::fullChain_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("six listed versions behind") << "1" << QStringList{"1>7", "0>1"};
    QTest::newRow("five listed versions behind") << "2" << QStringList{"2>7"};
}

void tst_RemoteProject::fullChain()
{
    QFETCH(QString, local);
    QFETCH(QStringList, chain);
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci({"7"})));
    // The full chain from 0 is 0>1, 1>7: 1>7 is already there.
    QVERIFY(writeFile(updatesDir() + "mesh.json",
                      meshJson({"1", "2", "3", "4", "5", "6", "7"}, {"0>1", "1>7", "2>7"})));
    auto r = remote(local);
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    QCOMPARE(chainText(r->nextUpdate().patches), chain);
}

// One extra byte makes the served tree longer than the update list says. That costs the update its
// tree but not its version or patches.
void tst_RemoteProject::corruptedTree()
{
    publishGame();
    QFile tree(updatesDir() + "trees/2.tree");
    QVERIFY(tree.open(QIODevice::Append));
    tree.write("x");
    tree.close();
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    // Captured from here because the tree is downloaded by nextUpdate(), not by loadUpdates().
    LogCapture log;
    const RemoteProject::Update update = r->nextUpdate();
    QCOMPARE(update.version, v("2"));
    QVERIFY2(update.tree.isNull(), "a tree whose CRC does not match is not read");
    QCOMPARE(chainText(update.patches), QStringList{"1>2"});
    const QString url = centerUrl().toString() + "projects/game/updates/trees/2.tree";
    QVERIFY(log.contains(QStringLiteral("Http Data for version 2 tree at url %1 seems to be corrupted").arg(url), 5));
    QVERIFY(log.contains("Downloading tree of version 2", 3));
    // The run names the tree and the check it failed.
    const OsmeroError error = m_root->lastError();
    QCOMPARE(int(error), 37);
    QCOMPARE(error.message(), "The update center's tree of version 2 is damaged: " + url);
    // The file already holds the extra byte, so its size is what was received and one less is what
    // the list announced.
    QCOMPARE(error.cause(),
             QStringLiteral("it is %1 bytes long, not %2").arg(QFileInfo(tree).size()).arg(QFileInfo(tree).size() - 1));
    QCOMPARE(error.get(OsmeroError::DamagedFileValue).toString(), url);
}

void tst_RemoteProject::unreadableTree()
{
    // A tree whose digest matches but whose content is hostile: a file
    // named ".." deep in the tree.
    auto* root = new NextVersionNode(NextVersionNode::Directory);
    NextVersionTree hostile(root);
    auto* dir = new NextVersionNode(NextVersionNode::Directory);
    dir->setName("data");
    root->addChild(dir);
    auto* file = new NextVersionNode(NextVersionNode::File);
    file->setName("..");
    dir->addChild(file);
    // The list below gives the true checksum and size of this image, so the download check passes
    // and it is the tree reader that has to refuse the name "..".
    const QByteArray image = NextVersionTreeContentManager().serialize(hostile, v("2.0"));
    QVERIFY(writeFile(updatesDir() + "trees/2.tree", image));
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci({"2"})));
    const QString mesh = R"({"format": "2.3", "versions": [{"number": "2", "tree": {"crc": "%1", "size": %2}}],
                             "patchs": [{"origin": "1", "destination": "2"}]})";
    QVERIFY(writeFile(updatesDir() + "mesh.json",
                      mesh.arg(bvo::HashCrc32::toHexaString(bvo::HashCrc32::crc(image))).arg(image.size()).toUtf8()));
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    LogCapture log;
    QVERIFY(r->getTree(v("2")).isNull());
    QVERIFY(log.contains("Tree for version 2 can not be unserialized", 5));
    // Separates this failure from the one in corruptedTree(), where the bytes differ from what the
    // list announced.
    QVERIFY(!log.contains("seems to be corrupted"));
    QCOMPARE(m_root->lastError().cause(), QStringLiteral("it can not be read as a tree"));
    QCOMPARE(m_root->lastError().get(OsmeroError::DamagedFileValue).toString(),
             centerUrl().toString() + "projects/game/updates/trees/2.tree");
}

// Version 2 is listed without a tree entry. The update is still offered with its patch, and the
// missing tree is only logged.
void tst_RemoteProject::targetWithoutTree()
{
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci({"2"})));
    QVERIFY(writeFile(updatesDir() + "mesh.json", meshJson({"1", "2"}, {"1>2"})));
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    LogCapture log;
    const RemoteProject::Update update = r->nextUpdate();
    QVERIFY(update.tree.isNull());
    QCOMPARE(chainText(update.patches), QStringList{"1>2"});
    QVERIFY(log.contains("No tree for version 2", 5));
}

// An Update keeps its scripts by name, so the later "post" replaces the earlier one: three listed
// scripts become two, and b.js is the one left.
void tst_RemoteProject::scriptsOfTarget()
{
    QVERIFY(writeFile(updatesDir() + "state.ici", stateIci({"2"})));
    const QByteArray mesh = R"({"format": "2.3",
        "versions": [{"number": "2", "scripts": [{"name": "post", "path": "a.js"}, {"name": "pre", "path": "p.js"},
                                                 {"name": "post", "path": "b.js"}]}],
        "patchs": [{"origin": "1", "destination": "2"}]})";
    QVERIFY(writeFile(updatesDir() + "mesh.json", mesh));
    auto r = remote("1");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    const RemoteProject::Update update = r->nextUpdate();
    QCOMPARE(update.scripts.size(), 2);
    QCOMPARE(update.scripts.value("post").url, centerUrl().toString() + "/b.js");
}

// Version 3 is available to the installed 2, so an empty result here shows that nullUpdate() does
// not depend on what was loaded.
void tst_RemoteProject::nullUpdate()
{
    publishGame();
    auto r = remote("2");
    QVERIFY(r->loadState());
    QVERIFY(r->loadUpdates());
    const RemoteProject::Update update = r->nullUpdate();
    QVERIFY(update.version.isNull());
    QVERIFY(update.tree.isNull());
    QVERIFY(update.patches.isEmpty());
    QVERIFY(update.scripts.isEmpty());
}

// Nothing is loaded here, so this pins the answers of a fresh RemoteProject. The format check
// accepts 2.3 but not 2.3.1, and refuses a version without a number.
void tst_RemoteProject::deprecated()
{
    auto r = remote("1");
    QVERIFY2(r->isDeprecated(), "without an update list every version counts as deprecated");
    QVERIFY(!r->hasUpdate());
    QVERIFY(r->isSupportedFormat(v("1.0")));
    QVERIFY(r->isSupportedFormat(v("2.3")));
    QVERIFY(!r->isSupportedFormat(v("2.3.1")));
    QVERIFY(!r->isSupportedFormat(bvo::VersionNumber()));
}

// Runs on a QCoreApplication, so the network requests get an event loop without needing a display.
// The moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_RemoteProject)
#include "tst_RemoteProject.moc"
