/*
 * Runs the osmero-publish tool on game versions and reads the resulting update center back over
 * HTTP with the engine. m_center serves the published center for the whole run, while m_dir and
 * m_root are new for each data row. A test that reads a center publishes first, gets a
 * RemoteProject from remoteProject(), calls loadState() for components and final versions, and
 * then loadUpdates() for versions, patches, trees and scripts. Tests of refused input check the
 * error text or exit code instead, and that the disk holds no center or the old one unchanged.
 */
#include "local/serialization/ProjectLoader.h"

#include <RemoteCenterFixture.h>
#include <TestFiles.h>
#include <WriteSink.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateCenter.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>
#include <vornik/Filesystem.h>
#include <vornik/HashCrc32.h>
#include <vornik/ZipCompression.h>

#include <QtTest>

#include <algorithm>
#include <memory>

using namespace bvo::osmero;

// What osmero-publish writes, read back through the engine over HTTP.
class tst_PublishedUpdateCenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyPatchRebuildsItsVersion_data();
    void everyPatchRebuildsItsVersion();
    void failureKeepsTheOldCenter_data();
    void failureKeepsTheOldCenter();
    void help();
    void componentNameReadsBackThroughTheEngine_data();
    void componentNameReadsBackThroughTheEngine();
    void finalVersions_data();
    void finalVersions();
    void scriptsAreListedWithTheirCrc_data();
    void scriptsAreListedWithTheirCrc();
    void badScriptArguments_data();
    void badScriptArguments();

private:
    QString centerDir() const { return m_center.centerDir(); }
    QUrl centerUrl() const { return m_center.centerUrl(); }
    QStringList leftovers() const;
    // The remote side of a fresh local project, as the engine sees the center.
    std::unique_ptr<RemoteProject> remoteProject() const;

    RemoteCenterFixture m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Osmero> m_root;
};

void tst_PublishedUpdateCenter::initTestCase()
{
    // QtTest skips all tests when initTestCase() fails, which fits here: without the server no
    // center could be read.
    QVERIFY2(m_center.start(), qPrintable(m_center.errorString()));
}

void tst_PublishedUpdateCenter::init()
{
    // QtTest calls init() before each data row, so each row has its own temporary directory and
    // engine.
    QVERIFY(m_center.beginCase());
    m_dir.reset(new QTemporaryDir);
    m_root.reset(new Osmero);
}

void tst_PublishedUpdateCenter::cleanup()
{
    // The engine goes before the directory that holds its project and cache.
    m_root.reset();
    m_dir.reset();
    m_center.endCase();
}

// Names the entries of the server's root that are called like the case plus a dot and a suffix,
// hidden ones included. A publication, whether it succeeds or fails, must leave none of them
// beside the center.
QStringList tst_PublishedUpdateCenter::leftovers() const
{
    return QDir(m_center.server().rootDir()).entryList({m_center.caseName() + ".*"}, QDir::AllEntries | QDir::Hidden);
}

std::unique_ptr<RemoteProject> tst_PublishedUpdateCenter::remoteProject() const
{
    // Project and cache lie in m_dir, so nothing installed or cached carries over from another
    // row. The UpdateCenter is a temporary that ends with its statement; only the RemoteProject is
    // handed on, owned by the caller.
    QSharedPointer<Project> project(
        bv_load_project(m_root->api(), "game", QDir(m_dir->filePath("game")), QDir(m_dir->filePath("cache")), true));
    return std::unique_ptr<RemoteProject>(UpdateCenter(centerUrl(), m_root->api()).project(project));
}

void tst_PublishedUpdateCenter::everyPatchRebuildsItsVersion_data()
{
    QTest::addColumn<QString>("treeFormat");
    QTest::addColumn<QString>("packSize");        // small: many packs per patch
    QTest::addColumn<QString>("packDecodedSize"); // likewise, counting decoded bytes
    QTest::newRow("tree 2.0, one pack per patch") << "2.0" << "67108864" << "67108864";
    // A limit of 1 byte leaves at most one non-empty file in a pack. 67108864 is 64 MiB, far more
    // than this small game, so that limit splits nothing.
    QTest::newRow("tree 1.0, a pack per file") << "1.0" << "1" << "67108864";
    QTest::newRow("tree 2.0, a pack per file by decoded size") << "2.0" << "67108864" << "1";
}

// Each patch archive matches its CRC-32 and size, names its packs by UUID,
// and its packs' entries decode (deltas against the origin's files) to the
// destination's files, whose MD5 and size the destination's tree holds.
void tst_PublishedUpdateCenter::everyPatchRebuildsItsVersion()
{
    QFETCH(QString, treeFormat);
    QFETCH(QString, packSize);
    QFETCH(QString, packDecodedSize);
    QVERIFY2(m_center.publish({m_center.gamePath("v1"), m_center.gamePath("v2"), m_center.gamePath("v3")},
                              {"--tree-format", treeFormat, "--pack-size", packSize, "--pack-decoded-size",
                               packDecodedSize}),
             qPrintable(m_center.errorString()));
    const UpdateCenter center(centerUrl(), m_root->api());
    const std::unique_ptr<RemoteProject> remote = remoteProject();
    // The state is loaded first and the updates after it, as in each test here that needs both.
    QVERIFY(remote->loadState());
    QVERIFY(remote->loadUpdates());
    const RepositoryList repositories = center.defaultRepositories();
    QCOMPARE(repositories.size(), 1);
    NetworkAccessManager* nm = m_root->networkManager();

    QCOMPARE(remote->patches().size(), 5);
    int deltas = 0;
    for (const RemoteProject::Patch& patch : remote->patches()) {
        const QString name = patch.origin.toString() + ">" + patch.destination.toString();
        NetworkAccessManager::HttpData archive = nm->getContent(QUrl(patch.mirror));
        // The CRC-32 and size come from the update list and not from the archive, so they are
        // compared before anything in the archive is used.
        QVERIFY2(!archive.failed && archive.check(patch.crc32, patch.size), qPrintable(name));

        const NextVersionTree tree = remote->getTree(patch.destination);
        QVERIFY2(!tree.isNull(), qPrintable(name));
        QStringList expected; // files the patch must carry
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            // Holds for directories too, as it comes before the isFile() test.
            QCOMPARE(it->targetOs(), quint16(2));
            if (!it->isFile())
                continue;
            const QString source = m_center.gamePath("v" + patch.destination.toString() + "/" + it->path());
            QCOMPARE(it->hash(), bvo::Filesystem::md5(source));
            QCOMPARE(qint64(it->size()), QFileInfo(source).size());
            const QString before = m_center.gamePath("v" + patch.origin.toString() + "/" + it->path());
            // From v1 to v2 the unchanged readme.txt is left out, while data/big.bin (changed) and
            // bin/game (new) are expected. Origin 0 means that there is no old version, so every
            // file of the destination is expected.
            if (patch.origin == bvo::VersionNumber(0) || bvo::Filesystem::md5(before) != it->hash())
                expected << it->path();
        }

        // The buffer works on archive.content itself and not on a copy, so archive must stay alive
        // and unchanged while zip reads.
        QBuffer buffer(&archive.content);
        bvo::ZipCompression zip;
        QVERIFY(zip.open(&buffer, QIODevice::ReadOnly));
        QStringList carried;
        for (const bvo::ArchiveEntryPrivate& entry : zip.listEntries()) {
            QVERIFY2(entry.name.endsWith(".ozph"), qPrintable(entry.name));
            // Cuts the 5 characters of .ozph; the rest also names the pack's data file in the
            // repository. QUuid parses a UUID without braces as well, so the opening brace is
            // checked apart.
            const QString uuid = entry.name.chopped(5);
            QVERIFY2(!QUuid(uuid).isNull() && uuid.startsWith('{'), qPrintable(entry.name));
            QBuffer headerFile;
            QVERIFY(headerFile.open(QIODevice::ReadWrite));
            QVERIFY(zip.extract(entry, &headerFile));
            QList<OsmeroPack::Header> headers;
            QVERIFY(OsmeroPackHeaderSerialisation().unserialize(headerFile.data(), headers));
            const NetworkAccessManager::HttpData data =
                nm->getContent(repositories.first()->url("game/patch_ressources/ozpc/" + uuid + ".ozpc"));
            QVERIFY2(!data.failed, qPrintable(uuid));
            if (packSize == "1" || packDecodedSize == "1") {
                // Empty files take no room in a pack, so only headers with a size above 0 count
                // against the limit.
                const int filled = int(std::count_if(headers.cbegin(), headers.cend(),
                                                     [](const OsmeroPack::Header& h) { return h.size > 0; }));
                QVERIFY2(filled <= 1, qPrintable(name + " " + uuid));
            }
            for (const OsmeroPack::Header& header : headers) {
                // A packed path that the destination's tree does not know fails here, before the
                // node is used for the MD5 and size checks.
                const NextVersionNode* node = tree.find(header.path);
                QVERIFY2(node, qPrintable(header.path));
                QCOMPARE(header.md5, node->hash());
                QCOMPARE(header.size, node->size());
                // The entry must lie inside the downloaded data: decode() below gets only a raw
                // pointer and a length, and can not know where the array ends.
                QVERIFY(header.offset + header.packedSize <= quint64(data.content.size()));
                QByteArray dictionary;
                // A header with a dictionary MD5 is a delta, and decoding it needs the origin's
                // file of the same path. Otherwise the dictionary stays empty and the entry
                // decodes by itself.
                if (!header.dictionaryMd5.isEmpty()) {
                    ++deltas;
                    QVERIFY(bvo::Filesystem::readContent(
                        m_center.gamePath("v" + patch.origin.toString() + "/" + header.path), dictionary));
                }
                WriteSink decoded;
                OsmeroPackFileReader reader(header, &WriteSink::write, &decoded, dictionary);
                // init(), decode() and finalize() run in this order. The decoded bytes reach the
                // sink through the write callback and are compared only after finalize() has
                // succeeded.
                QVERIFY(reader.init());
                QVERIFY(reader.decode(data.content.constData() + header.offset, int(header.packedSize)));
                QVERIFY2(reader.finalize(), qPrintable(header.path));
                QByteArray source;
                QVERIFY(bvo::Filesystem::readContent(
                    m_center.gamePath("v" + patch.destination.toString() + "/" + header.path), source));
                QVERIFY2(decoded.bytes == source, qPrintable(name + " " + header.path));
                carried << header.path;
            }
        }
        // Packs need not follow the order of the tree, so both lists are sorted. Comparing lists
        // and not sets also catches a file carried twice.
        carried.sort();
        expected.sort();
        QCOMPARE(carried, expected);
    }
    QVERIFY2(deltas > 0, "a changed file travels as a delta against its old version");
    QVERIFY(leftovers().isEmpty());
}

void tst_PublishedUpdateCenter::failureKeepsTheOldCenter_data()
{
    QTest::addColumn<QString>("problem");
    // The word selects the damage done in the test; the prefix url: marks the rows where both
    // versions are sound and only the URL is bad.
    QTest::newRow("missing version directory") << "missing";
    QTest::newRow("symbolic link in a version") << "symlink";
    QTest::newRow("name with a line feed") << "linefeed";
    QTest::newRow("relative URL") << "url:projects/";
    QTest::newRow("URL without host") << "url:http:///x";
    QTest::newRow("ftp URL") << "url:ftp://127.0.0.1/";
}

void tst_PublishedUpdateCenter::failureKeepsTheOldCenter()
{
    QFETCH(QString, problem);
    QVERIFY2(m_center.publish({m_center.gamePath("v1")}), qPrintable(m_center.errorString()));
    // The lambda ignores the result of the read, because QVERIFY returns without a value and can
    // not be used in it. If nothing was read, the check for version "1" below fails.
    const QByteArray state = [&] {
        QByteArray content;
        bvo::Filesystem::readContent(centerDir() + "/projects/game/updates/state.ici", content);
        return content;
    }();
    QVERIFY(state.contains("\"1\""));

    QTemporaryDir bad;
    const QString v2 = bad.filePath("v2");
    // Gives v2 a sound file first, so the one thing wrong is what the problem adds, removes or
    // replaces.
    QVERIFY(writeFile(v2 + "/readme.txt", "second\n"));
    QUrl url = centerUrl();
    if (problem.startsWith("url:"))
        url = QUrl(problem.mid(4));
    else if (problem == "missing")
        QVERIFY(QDir(v2).removeRecursively());
    else if (problem == "symlink")
        QVERIFY(QFile::link("/etc/passwd", v2 + "/passwd"));
    else
        QVERIFY(writeFile(v2 + "/bad\nname", "x"));
    QVERIFY(!m_center.publish({m_center.gamePath("v1"), v2}, {}, url));
    QVERIFY(!m_center.errorString().isEmpty());
    if (problem.startsWith("url:"))
        QVERIFY2(m_center.errorString().contains("--url must be an http or https URL"),
                 qPrintable(m_center.errorString()));

    // The state file must be the same byte for byte, the mesh directory still in place and nothing
    // left beside the center, so a client can go on using the old publication.
    QByteArray after;
    QVERIFY(bvo::Filesystem::readContent(centerDir() + "/projects/game/updates/state.ici", after));
    QCOMPARE(after, state);
    QVERIFY(QFileInfo::exists(centerDir() + "/projects/game/updates/mesh"));
    QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(' ')));
}

void tst_PublishedUpdateCenter::help()
{
    QProcess process;
    process.start(RemoteCenterFixture::publisherPath(), {"--help"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY(help.contains("--project"));
    QVERIFY(help.contains("patch_ressources/ozpc"));

    // A QProcess can be started again once its first run has finished. Output, URL and version
    // directories are left out here, and such an incomplete command line gives exit code 2.
    process.start(RemoteCenterFixture::publisherPath(), {"--project", "game"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
}

void tst_PublishedUpdateCenter::componentNameReadsBackThroughTheEngine_data()
{
    QTest::addColumn<QString>("name");
    // The names hold characters with a meaning of their own in quoted text, paths or variable
    // syntax, or outside ASCII; each must come back unchanged.
    QTest::newRow("non-ASCII") << QString::fromUtf8("voix-français");
    QTest::newRow("quotes") << QStringLiteral("the \"best\" one");
    QTest::newRow("slash and backslash") << QStringLiteral("dlc/maps\\x");
    QTest::newRow("variable syntax") << QStringLiteral("${version} $x");
    QTest::newRow("tab") << QStringLiteral("a\tb");
}

void tst_PublishedUpdateCenter::componentNameReadsBackThroughTheEngine()
{
    QFETCH(QString, name);
    QVERIFY2(m_center.publish({m_center.gamePath("v1")}, {"--component", name}), qPrintable(m_center.errorString()));
    const std::unique_ptr<RemoteProject> remote = remoteProject();
    QVERIFY(remote->loadState());
    QCOMPARE(remote->components().size(), 1);
    // The name comes back in two ways: through the state here, and through the component of a file
    // in the version's tree below.
    QCOMPARE(QString::fromUtf8(remote->components().first().name()), name);
    QVERIFY(remote->loadUpdates());
    const NextVersionTree tree = remote->getTree(bvo::VersionNumber("1"));
    QVERIFY(!tree.isNull());
    QCOMPARE(QString::fromUtf8(tree.find("readme.txt")->component()), name);
}

void tst_PublishedUpdateCenter::finalVersions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("finals"); // empty: the publication fails
    QTest::newRow("default: every version") << QStringList() << QStringList{"1", "2", "3"};
    QTest::newRow("the first only") << QStringList{"--final", "1"} << QStringList{"1"};
    // The result follows the order of the versions and not that of the arguments: 3 then 1 gives
    // 1, 3.
    QTest::newRow("two, given out of order") << QStringList{"--final", "3", "--final", "1"} << QStringList{"1", "3"};
    QTest::newRow("an unpublished version") << QStringList{"--final", "4"} << QStringList();
    QTest::newRow("not a version") << QStringList{"--final", "x"} << QStringList();
}

// The state file offers only the final versions; the update list still
// holds every version and patch, so a later publication can go further.
void tst_PublishedUpdateCenter::finalVersions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, finals);
    const bool published = m_center.publish(
        {m_center.gamePath("v1"), m_center.gamePath("v2"), m_center.gamePath("v3")}, arguments);
    // Nothing was published earlier in this row, so the failed run must not have created the
    // projects directory at all.
    if (finals.isEmpty()) {
        QVERIFY(!published);
        QVERIFY(!m_center.errorString().isEmpty());
        QVERIFY(!QFileInfo::exists(centerDir() + "/projects"));
        return;
    }
    QVERIFY2(published, qPrintable(m_center.errorString()));
    const std::unique_ptr<RemoteProject> remote = remoteProject();
    QVERIFY(remote->loadState());
    QStringList offered;
    for (const RemoteProject::FinalVersion& version : remote->finalVersions())
        offered << version.number.toString();
    QCOMPARE(offered, finals);
    QVERIFY(remote->loadUpdates());
    // These counts are the same for each choice of final versions, even when only version 1 is
    // offered.
    QCOMPARE(remote->versions().size(), 3);
    QCOMPARE(remote->patches().size(), 5);
}

void tst_PublishedUpdateCenter::scriptsAreListedWithTheirCrc_data()
{
    QTest::addColumn<QStringList>("compression");
    QTest::newRow("plain") << QStringList();
    QTest::newRow("snappy") << QStringList{"--script-compression", "snappy"};
}

// The engine finds each script of the target version, fetches it, decodes
// it and checks it against the CRC-32 that the update list gives.
void tst_PublishedUpdateCenter::scriptsAreListedWithTheirCrc()
{
    QFETCH(QStringList, compression);
    const QByteArray pre = "print('before the files change');\n";
    const QByteArray post = "print('after');\n";
    QVERIFY(writeFile(m_dir->filePath("pre.js"), pre));
    QVERIFY(writeFile(m_dir->filePath("post.js"), post));
    // A script argument has the form version:phase=path, so both scripts belong to version 2.
    QVERIFY2(m_center.publish({m_center.gamePath("v1"), m_center.gamePath("v2")},
                              QStringList{"--script", "2:preupdate=" + m_dir->filePath("pre.js"), "--script",
                                          "2:postupdate=" + m_dir->filePath("post.js")}
                                  + compression),
             qPrintable(m_center.errorString()));
    const std::unique_ptr<RemoteProject> remote = remoteProject();
    QVERIFY(remote->loadState());
    QVERIFY(remote->loadUpdates());
    // An update that ends at version 1 lists no scripts, because both are tied to version 2.
    QVERIFY(remote->update(bvo::VersionNumber(0), bvo::VersionNumber("1"), false).scripts.isEmpty());
    const auto scripts = remote->update(bvo::VersionNumber(0), bvo::VersionNumber("2"), false).scripts;
    // The phases are expected in alphabetical order, postupdate before preupdate, although the
    // arguments name them the other way round.
    QCOMPARE(scripts.keys(), (QStringList{"postupdate", "preupdate"}));
    for (const QByteArray& expected : {pre, post}) {
        const RemoteProject::Script script = scripts.value(expected == pre ? "preupdate" : "postupdate");
        QCOMPARE(script.crc, bvo::HashCrc32::crc(expected));
        NetworkAccessManager::HttpData data = m_root->networkManager()->getContent(QUrl(script.url));
        QVERIFY2(!data.failed, qPrintable(script.url));
        // Decoding comes first, because the CRC-32 is that of the script's own bytes and not of
        // the compressed download. The 0 passed as size can not be a size to match, as neither
        // script is empty.
        QVERIFY(data.uncompress(script.compression));
        QVERIFY(data.check(script.crc, 0));
        QCOMPARE(data.content, expected);
    }
}

void tst_PublishedUpdateCenter::badScriptArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    // In these rows %1 stands for the path of a real script. QtTest builds the rows before init()
    // makes m_dir, so the test fills in the path later.
    QTest::newRow("no phase") << QStringList{"--script", "1=x.js"} << 2 << "Not a script of the form";
    QTest::newRow("unknown phase") << QStringList{"--script", "1:later=%1"} << 2 << "Unknown script phase \"later\"";
    QTest::newRow("unpublished version") << QStringList{"--script", "7:install=%1"} << 2 << "7, which is not published";
    // A malformed script argument, an unknown phase or an unpublished version gives exit code 2;
    // an unreadable script or an unknown compression gives 1.
    QTest::newRow("missing file") << QStringList{"--script", "1:install=/nonexistent/x.js"} << 1 << "Can not read the script";
    QTest::newRow("unknown compression") << QStringList{"--script", "1:install=%1", "--script-compression", "zip"} << 1
                                         << "Unknown script compression \"zip\"";
}

void tst_PublishedUpdateCenter::badScriptArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QVERIFY(writeFile(m_dir->filePath("s.js"), "print(1);"));
    // Arguments without %1 stay as they are, such as the path that does not exist.
    for (QString& argument : arguments)
        argument.replace("%1", m_dir->filePath("s.js"));
    QProcess process;
    // The tool is started directly here, because the test compares its exit code and searches its
    // error output.
    process.start(RemoteCenterFixture::publisherPath(),
                  QStringList{"--project", "game", "--output", centerDir(), "--url", centerUrl().toString()} + arguments
                      + QStringList{m_center.gamePath("v1")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A refused script must leave no center behind, not even for the sound version v1.
    QVERIFY(!QFileInfo::exists(centerDir() + "/projects"));
}

QTEST_GUILESS_MAIN(tst_PublishedUpdateCenter)
#include "tst_PublishedUpdateCenter.moc"
