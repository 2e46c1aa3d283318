/*
 * Checks what the update center and repository classes make of good, odd and refused descriptions,
 * mostly by comparing their getters with expected values. One server fixture is started for the
 * whole run, while a new engine object is made for each test: its api() goes to the centers under
 * test, and its error state is read afterwards. Tests that need a description write
 * repositories.json into the served directory first and only then ask a center for its
 * repositories. The others build URLs or parse text directly, with no file in that directory.
 */
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateCenter.h>

#include "local/serialization/ProjectLoader.h"

#include <LogCapture.h>
#include <RemoteCenterFixture.h>
#include <TestFiles.h>
#include <bvo/osmero/Osmero.h>

#include <QtTest>

#include <memory>

using namespace bvo::osmero;

class tst_UpdateCenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void repositories_data();
    void repositories();
    void failedDownloadGivesNoRepository();
    void fileRootIsNeverRead();
    void publishedCenter();
    void projectUrl();
    void repositoryUrl_data();
    void repositoryUrl();
    void repositoryFromJson();
    void repositoryWithFiles();

private:
    // The update center of this test case: a directory served by nginx.
    QString centerDir() const { return m_center.centerDir(); }
    QUrl centerUrl() const { return m_center.centerUrl(); }

    RemoteCenterFixture m_center;
    // Held by pointer so that init() and cleanup() can replace it for each test; declared after
    // the fixture, it is also destroyed before it.
    std::unique_ptr<Osmero> m_root;
};

void tst_UpdateCenter::initTestCase()
{
    // When this check fails, Qt Test runs none of the test functions, so a server that can not
    // start shows as one failure with the fixture's own reason.
    QVERIFY2(m_center.start(), qPrintable(m_center.errorString()));
}

// Qt Test calls this before each test function and before each data row, so an engine error left
// by one row can not reach the hasError() checks of the next.
void tst_UpdateCenter::init()
{
    QVERIFY(m_center.beginCase());
    m_root.reset(new Osmero);
}

void tst_UpdateCenter::cleanup()
{
    // The reverse order of init(): the engine goes while the fixture's case is still open.
    m_root.reset();
    m_center.endCase();
}

// Each row pairs the raw bytes of repositories.json with the lines expected from it. An empty list
// stands both for a valid empty array and for content that gives no array at all.
void tst_UpdateCenter::repositories_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected"); // "method priority url id" per repository

    const QString id = "{0b4f6c1e-8a3d-4c2b-9e7f-1a2b3c4d5e6f}";
    QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    QTest::newRow("object instead of array") << QByteArray(R"({"method": "Http"})") << QStringList();
    QTest::newRow("not JSON") << QByteArray("[{") << QStringList();
    // The priorities 1 and 9 must not reorder the list. The same id is given once without braces
    // and once with them, and both must print in the braced form.
    QTest::newRow("two in file order, whatever the priorities")
        << QByteArray(R"([{"guuid": "0b4f6c1e-8a3d-4c2b-9e7f-1a2b3c4d5e6f", "method": "Http", "priority": 1,
                           "rootUrl": "http://a.example/"},
                          {"guuid": "{0b4f6c1e-8a3d-4c2b-9e7f-1a2b3c4d5e6f}", "method": "Torrent", "priority": 9,
                           "rootUrl": "http://b.example/"}])")
        << QStringList{"1 1 http://a.example/ " + id, "2 9 http://b.example/ " + id};
    // The method is matched without regard to case. Absent fields take defaults: priority 0, a
    // null id and an empty URL, which is why two spaces stand before the id.
    QTest::newRow("method in capitals") << QByteArray(R"([{"method": "FILESYSTEM"}])")
                                        << QStringList{"4 0  {00000000-0000-0000-0000-000000000000}"};
    // A method that is not known gives type -1, yet the element stays in the list with its
    // priority.
    QTest::newRow("unknown method kept") << QByteArray(R"([{"method": "ftp", "priority": 3}])")
                                         << QStringList{"-1 3  {00000000-0000-0000-0000-000000000000}"};
    // Priorities are kept in 8 bits, so 256 wraps to 0.
    QTest::newRow("priority 256") << QByteArray(R"([{"method": "cdrom", "priority": 256}])")
                                  << QStringList{"8 0  {00000000-0000-0000-0000-000000000000}"};
    // Here 300 wraps to 300 - 256 = 44. An id that does not parse becomes the null id, and a
    // missing method counts as an unknown one, -1.
    QTest::newRow("priority 300") << QByteArray(R"([{"priority": 300, "guuid": "nonsense"}])")
                                  << QStringList{"-1 44  {00000000-0000-0000-0000-000000000000}"};
    // A root that is neither http nor https drops its own element only: the file and ftp entries
    // go, and priority 3 is left. A missing root, as in the rows above, is not refused.
    QTest::newRow("file: root refused, the others kept")
        << QByteArray(R"([{"method": "http", "priority": 1, "rootUrl": "file:///etc/"},
                          {"method": "http", "priority": 2, "rootUrl": "ftp://a.example/"},
                          {"method": "http", "priority": 3, "rootUrl": "https://c.example/"}])")
        << QStringList{"1 3 https://c.example/ {00000000-0000-0000-0000-000000000000}"};
    // A bare number is read like an object without fields, so it gives one repository made of
    // defaults rather than none.
    QTest::newRow("element that is no object") << QByteArray(R"([7])")
                                               << QStringList{"-1 0  {00000000-0000-0000-0000-000000000000}"};
}

void tst_UpdateCenter::repositories()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    // The file must be in place before the center is asked, since the center fetches it over HTTP.
    QVERIFY(writeFile(centerDir() + "/repositories.json", json));
    const UpdateCenter center(centerUrl(), m_root->api());
    QStringList got;
    for (const QSharedPointer<Repository>& r : center.defaultRepositories()) {
        // The URL and the id go in through one arg() call, which fills both places in a single
        // pass: a percent sequence inside the URL is then not taken for a place marker.
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(int(r->type()))
                   .arg(r->priority())
                   .arg(r->url().toString(), r->id().toString());
        // Holds for every repository returned, even one with an unknown method, an empty URL or a
        // null id.
        QVERIFY(r->isAvailable());
    }
    QCOMPARE(got, expected);
    QVERIFY2(!m_root->hasError(), "repositories never set an engine error");
}

// No description is written in this test. The failure must show only as an empty list, with the
// engine's error left unset.
void tst_UpdateCenter::failedDownloadGivesNoRepository()
{
    const UpdateCenter center(centerUrl(), m_root->api());
    QVERIFY(center.defaultRepositories().isEmpty());
    QVERIFY(!m_root->hasError());
}

// A center whose root is a local directory is refused before any request.
void tst_UpdateCenter::fileRootIsNeverRead()
{
    // A valid description does lie in that directory, so the empty list below can not be put down
    // to a missing or damaged file.
    const QByteArray json = R"([{"method": "http", "priority": 1, "rootUrl": "http://a.example/"}])";
    QVERIFY(writeFile(centerDir() + "/repositories.json", json));
    // Set up before the center, so that the refusal is captured whenever it is logged.
    LogCapture log;
    const UpdateCenter center(QUrl::fromLocalFile(centerDir() + "/"), m_root->api());
    QVERIFY(center.defaultRepositories().isEmpty());
    QVERIFY2(log.contains("refused. Only http and https URLs are fetched: file://", 5),
             qPrintable(log.messages().join('\n')));
}

void tst_UpdateCenter::publishedCenter()
{
    QVERIFY2(m_center.publish({m_center.gamePath("v1"), m_center.gamePath("v2")}),
             qPrintable(m_center.errorString()));
    // The center is a temporary, gone at the end of this statement: the list has to keep its
    // repositories alive by itself for the checks below.
    const RepositoryList repositories = UpdateCenter(centerUrl(), m_root->api()).defaultRepositories();
    // Publishing two game versions still gives a single repository, whose address is the center's
    // own root.
    QCOMPARE(repositories.size(), 1);
    QCOMPARE(repositories.first()->type(), Repository::Http);
    QCOMPARE(repositories.first()->url(), centerUrl());
    QVERIFY(!repositories.first()->id().isNull());
}

void tst_UpdateCenter::projectUrl()
{
    QTemporaryDir dir;
    QSharedPointer<Project> project(
        bv_load_project(m_root->api(), "game", QDir(dir.filePath("game")), QDir(dir.filePath("cache")), true));
    QVERIFY(project);
    // Counted after the project is loaded, so that the comparison at the end covers only the steps
    // from here on.
    const int before = m_center.server().requests().size();
    const UpdateCenter center(QUrl("http://uc.example/root/"), m_root->api());
    std::unique_ptr<RemoteProject> remote(center.project(project));
    // The address is the center's root, then "projects/", then the name the project was loaded
    // with.
    QCOMPARE(remote->projectUrl(), QUrl("http://uc.example/root/projects/game"));
    QCOMPARE(remote->rootUrl(), QUrl("http://uc.example/root/"));
    QCOMPARE(m_center.server().requests().size(), before);
}

// Root and path are joined by exactly one slash, whether neither side brings one or both do.
void tst_UpdateCenter::repositoryUrl_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://r.example/base" << "game/x.ozpc" << "http://r.example/base/game/x.ozpc";
    QTest::newRow("slashes on both sides") << "http://r.example/base/" << "/game/x.ozpc"
                                           << "http://r.example/base/game/x.ozpc";
    // With nothing to append, the root comes back as it is, with no slash added.
    QTest::newRow("empty path") << "http://r.example/base" << "" << "http://r.example/base";
}

void tst_UpdateCenter::repositoryUrl()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    quint8 priority = 5;
    const QSharedPointer<Repository> r = Repository::load(QUuid(), Repository::Http, QUrl(root), priority);
    QCOMPARE(r->url(path), QUrl(expected));
    QCOMPARE(r->priority(), quint8(5));
    // No file list was passed to load(), so the repository has none.
    QVERIFY(r->files().isEmpty());
    const QWeakPointer<Repository> weak = r;
    QVERIFY(weak.toStrongRef());
}

void tst_UpdateCenter::repositoryFromJson()
{
    // Broken JSON gives a null pointer here, not a repository made of defaults.
    QVERIFY(Repository::load(QByteArray("{oops")).isNull());
    const QSharedPointer<Repository> r = Repository::load(
        QByteArray(R"({"method": "http", "priority": 2, "rootUrl": "http://r.example/", "files": [{"a": 1}]})"));
    QVERIFY(r);
    QCOMPARE(r->type(), Repository::Http);
    QCOMPARE(r->priority(), quint8(2));
    QCOMPARE(r->url(), QUrl("http://r.example/"));
    QVERIFY2(r->files().isEmpty(), "a description never gives files");
}

void tst_UpdateCenter::repositoryWithFiles()
{
    quint8 priority = 1;
    // One signature carries 16 bytes and the other none; both must come back unchanged and in this
    // order.
    const QList<FileSignature> files{FileSignature("a", QByteArray(16, 'x')), FileSignature("b", QByteArray())};
    const QSharedPointer<Repository> r =
        Repository::load(QUuid::createUuid(), Repository::Http, QUrl("http://r.example/"), priority, files);
    QCOMPARE(r->files(), files);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_UpdateCenter)
#include "tst_UpdateCenter.moc"
