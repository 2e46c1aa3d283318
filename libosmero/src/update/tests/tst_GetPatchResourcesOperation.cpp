/*
 * Takes patches from a center served over HTTP through to files rebuilt in an installation.
 * GetPatchResourcesOperation downloads a patch's archive and registers one generator for each pack
 * header file in it; the update queue then asks those generators for operations that fetch pack
 * entries and apply deltas. The first tests feed it small handmade archives, good and damaged,
 * while the last two publish three versions of a game and update from 1 to 3. The requests the
 * server logged show how much was really transferred. One center serves all tests, and each test
 * gets a fresh update fixture.
 */
#include "update/GetPatchResourcesOperation.h"
#include "update/PatchFileOperation.h"
#include "update/RetrieveOsmeroPackContentOperation.h"
#include "update/RetrieveOsmeroPackContentOperationGenerator.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateProcess.h"
#include "update/tests/PackFixture.h"

#include <LogCapture.h>
#include <RemoteCenterFixture.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateCenter.h>
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>
#include <vornik/Filesystem.h>
#include <vornik/ZipCompression.h>

#include <QtTest>

using namespace bvo::osmero;
using packfixture::md5;

namespace {

// Three versions of a game: "big.txt" changes in both steps, "temp.bin"
// exists only in version 2, "new.txt" arrives in 2, "extra.bin" in 3.
QMap<QString, QByteArray> gameVersion(int version)
{
    // The same bytes in every version, so an update never has a reason to fetch it.
    QMap<QString, QByteArray> files{{"keep.txt", packfixture::text(300, "keep")}};
    if (version == 1)
        files.insert("big.txt", packfixture::text(3000));
    if (version == 2)
        files.insert("big.txt", packfixture::text(3000, "b", {10, 2000}));
    if (version == 3)
        files.insert("big.txt", packfixture::text(3000, "c", {10, 2000, 2500}));
    if (version >= 2)
        files.insert("new.txt", packfixture::text(400, "new"));
    // Pseudo-random bytes hardly compress, so this file takes up about 40000 bytes of a pack. The
    // transfer checks below rely on that weight to notice a needless download.
    if (version == 2)
        files.insert("temp.bin", packtest::pseudoRandom(40000, 2));
    if (version == 3)
        files.insert("extra.bin", packtest::pseudoRandom(5000, 3));
    return files;
}

// Stands for whatever needs the files: it declares inputs and does no work, which is enough to
// make the queue plan how to produce them.
class Consumer : public UpdateOperation
{
public:
    Consumer(InternalUpdateApi* api, const QSet<FileSignature>& inputs) : UpdateOperation(api, AddFile)
    {
        for (const FileSignature& input : inputs)
            addInput(input);
    }

protected:
    bool doExecute() override { return true; }
};

} // namespace

class tst_GetPatchResourcesOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void archiveAnswers_data();
    void archiveAnswers();
    void entriesShareThePathsOfTheFilesToPlace();
    void retrievalFetchesOnlyWhatTheUpdateNeeds();
    void updateRunFetchesPatchesFromTheCenter();

private:
    // Publishes the three versions as project "game" and lets this test's
    // project be found under its own name.
    bool publishGame();
    // A patch whose archive at `name` holds `entries` (entry name -> bytes).
    RemoteProject::Patch servedArchive(const QString& name, const QMap<QString, QByteArray>& entries);
    QList<QSharedPointer<RetrieveOsmeroPackContentOperationGenerator>> generators() const;

    // Started once in initTestCase() and shared by the tests; beginCase() and endCase() separate
    // one test's use from the next.
    RemoteCenterFixture m_center;
    // Rebuilt by init() for each test, so no installation, queue or cache carries over.
    std::unique_ptr<packfixture::UpdateFixture> m_update;
};

void tst_GetPatchResourcesOperation::initTestCase()
{
    // Qt Test skips the test functions when initTestCase() fails, so a center that does not start
    // is reported once.
    QVERIFY2(m_center.start(), qPrintable(m_center.errorString()));
}

void tst_GetPatchResourcesOperation::init()
{
    QVERIFY(m_center.beginCase());
    m_update.reset(new packfixture::UpdateFixture);
}

void tst_GetPatchResourcesOperation::cleanup()
{
    // The fixture goes first, so nothing of the update is left to use the center when its case
    // ends.
    m_update.reset();
    m_center.endCase();
}

RemoteProject::Patch tst_GetPatchResourcesOperation::servedArchive(const QString& name,
                                                                   const QMap<QString, QByteArray>& entries)
{
    // Holds the plain files only while the archive is written; the directory deletes itself when
    // the function returns.
    QTemporaryDir sources;
    QMap<QString, QString> files;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Sources are named by number, so the first two become "0" and "1". An entry such as
        // "sub/x.ozph" therefore needs no folder on disk and still keeps its full name in the
        // archive.
        const QString source = sources.filePath(QString::number(files.size()));
        writeFile(source, it.value());
        files.insert(it.key(), source);
    }
    // Written straight into the served directory, so the mirror address set below leads to this
    // file.
    const QString archive = m_center.centerDir() + "/" + name;
    RemoteProject::Patch patch;
    patch.origin = bvo::VersionNumber("1");
    patch.destination = bvo::VersionNumber("2");
    patch.mirror = m_center.centerUrl().toString() + name;
    // A patch returned early has no checksum or size from an archive, so the operation under test
    // has nothing valid to download and the test fails there.
    if (!bvo::ZipCompression().compress(archive, files, 9))
        return patch;
    // Checksum and size come from the finished archive, so an unchanged patch passes both checks.
    // Tests that want a failure alter one of them afterwards.
    patch.crc32 = bvo::Filesystem::crc32(archive);
    patch.size = quint64(QFileInfo(archive).size());
    return patch;
}

bool tst_GetPatchResourcesOperation::publishGame()
{
    QStringList versions;
    for (int v = 1; v <= 3; ++v) {
        const QString dir = m_update->path(QStringLiteral("versions/%1").arg(v));
        const QMap<QString, QByteArray> files = gameVersion(v);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!writeFile(dir + "/" + it.key(), it.value()))
                return false;
        }
        // Each version is passed as number, equals sign and directory, for example "2=" followed
        // by the path of versions/2.
        versions << QStringLiteral("%1=%2").arg(v).arg(dir);
    }
    if (!m_center.publish(versions))
        return false;
    // The center publishes project "game"; this test's project has a name
    // of its own, so that parallel tests do not share a per-user cache.
    const QString center = m_center.centerDir();
    // Two links are needed because the center keeps the project both at its top level and below
    // projects. They add a second name without copying the published data.
    return QFile::link(center + "/game", center + "/" + m_update->projectName())
           && QFile::link(center + "/projects/game", center + "/projects/" + m_update->projectName());
}

QList<QSharedPointer<RetrieveOsmeroPackContentOperationGenerator>> tst_GetPatchResourcesOperation::generators() const
{
    QList<QSharedPointer<RetrieveOsmeroPackContentOperationGenerator>> list;
    // The cast gives null for a generator of another kind. Nulls stay in the list so that a caller
    // can notice them instead of getting a shorter list.
    for (const UpdateOperationGeneratorPtr& generator : m_update->queue()->generators())
        list << generator.objectCast<RetrieveOsmeroPackContentOperationGenerator>();
    return list;
}

void tst_GetPatchResourcesOperation::archiveAnswers_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("uuids"); // of the generators registered, sorted
    const QString uuid1 = "{11111111-2222-3333-4444-555555555555}";
    const QString uuid2 = "{66666666-2222-3333-4444-555555555555}";
    // Four entries give two generators: the readme is skipped, and so is the third header file,
    // because its suffix is written .OZPH and the match is case-sensitive.
    QTest::newRow("two header files, one in a folder, other entries skipped")
        << "good" << true << QString() << QStringList{uuid1, uuid2};
    QTest::newRow("a name that is no UUID gives the null UUID")
        << "notuuid" << true << QString() << QStringList{QUuid().toString()};
    // An archive without header files is a success with nothing to register, not an error.
    QTest::newRow("no header file") << "none" << true << QString() << QStringList{};
    QTest::newRow("archive missing") << "missing" << false << "Error during download of" << QStringList{};
    QTest::newRow("CRC-32 differs") << "crc" << false << "Error during download of" << QStringList{};
    QTest::newRow("size differs, CRC-32 right") << "size" << false << "Error during download of" << QStringList{};
    QTest::newRow("not a zip archive") << "notzip" << false << "Extraction Error" << QStringList{};
    // The first header file has already been registered when the second fails. The third is valid,
    // and its absence from the expected list shows that reading stopped.
    QTest::newRow("second of three header files unreadable")
        << "badheader" << false << "Can not extract headers" << QStringList{uuid1};
}

// The patch archive is checked, then each ".ozph" entry becomes one
// generator named by the entry's UUID; a failure keeps the generators made
// before it and reads no further.
void tst_GetPatchResourcesOperation::archiveAnswers()
{
    QFETCH(QString, problem);
    QFETCH(bool, success);
    QFETCH(QString, reason);
    QFETCH(QStringList, uuids);

    packfixture::PackWriter pack;
    pack.add("a.txt", packfixture::text(20));
    // One serialised header file is reused under several names, so the generators differ only by
    // UUID and can all be compared with the same headers.
    const QByteArray headerFile =
        OsmeroPackHeaderSerialisation().serialize(pack.dictionary().headers, bvo::VersionNumber("2.0"));
    QVERIFY(!headerFile.isEmpty());
    const QString uuid1 = "{11111111-2222-3333-4444-555555555555}";
    const QString uuid2 = "{66666666-2222-3333-4444-555555555555}";
    const QString uuid3 = "{77777777-2222-3333-4444-555555555555}";
    // The map sorts entries by name, and the three UUIDs begin with 1, 6 and 7, so the unreadable
    // file sits between two good ones.
    QMap<QString, QByteArray> entries;
    if (problem == "good" || problem == "crc" || problem == "size" || problem == "missing")
        entries = {{uuid1 + ".ozph", headerFile}, {"sub/" + uuid2 + ".ozph", headerFile}, {"readme.txt", "x"},
                   {uuid3 + ".OZPH", headerFile}};
    else if (problem == "notuuid")
        entries = {{"pack.ozph", headerFile}};
    else if (problem == "none")
        entries = {{"readme.txt", "x"}};
    else if (problem == "badheader")
        entries = {{uuid1 + ".ozph", headerFile}, {uuid2 + ".ozph", "not a header file"}, {uuid3 + ".ozph", headerFile}};
    else
        entries = {{uuid1 + ".ozph", headerFile}};
    RemoteProject::Patch patch = servedArchive("patch.zip", entries);
    if (problem == "missing") {
        // The archive exists, but the patch points to a name that was never written to the center.
        patch.mirror = m_center.centerUrl().toString() + "nowhere.zip";
    } else if (problem == "crc") {
        // Flipping one bit gives a checksum that differs from the right one whatever the archive
        // holds.
        patch.crc32 ^= 1;
    } else if (problem == "size") {
        // The checksum stays right, so only a separate comparison of sizes can reject this patch.
        patch.size += 1;
    } else if (problem == "notzip") {
        // The archive is overwritten, and checksum and size are then taken from the new bytes. The
        // download passes both checks, and the failure comes from extraction, as the row expects.
        const QByteArray bytes = packtest::pseudoRandom(300, 9);
        QVERIFY(writeFile(m_center.centerDir() + "/patch.zip", bytes));
        patch.crc32 = bvo::Filesystem::crc32(m_center.centerDir() + "/patch.zip");
        patch.size = quint64(bytes.size());
    }

    GetPatchResourcesOperation operation(m_update->api(), patch);
    QCOMPARE(operation.toString(), QStringLiteral("Downloading resources for patch 1 -> 2"));
    LogCapture log;
    operation.run();
    QCOMPARE(operation.success(), success);
    if (!reason.isEmpty())
        QVERIFY2(log.contains(reason, 5), qPrintable(log.messages().join('\n')));
    // Pending events run before the generators are read, so a registration that was posted rather
    // than made directly is counted too.
    QCoreApplication::processEvents();
    QStringList registered;
    for (const auto& generator : generators()) {
        QVERIFY(generator);
        registered << generator->dictionary().uuid.toString();
        // The label is built from the patch's two versions, so it is the same for each generator
        // of this archive.
        QCOMPARE(generator->dictionary().label, QStringLiteral("patch 1 -> 2"));
        QCOMPARE(generator->dictionary().headers, pack.dictionary().headers);
    }
    // Registration order is not part of what is tested; the expected lists are written in sorted
    // order.
    registered.sort();
    QCOMPARE(registered, uuids);
}

// An entry whose path is that of a file the run places keeps the run's
// text of it, not a copy; the others keep their own.
void tst_GetPatchResourcesOperation::entriesShareThePathsOfTheFilesToPlace()
{
    packfixture::PackWriter pack;
    pack.add("data/placed.txt", packfixture::text(20));
    pack.add("data/other.txt", packfixture::text(30, "o"));
    const QByteArray headerFile =
        OsmeroPackHeaderSerialisation().serialize(pack.dictionary().headers, bvo::VersionNumber("2.0"));
    const RemoteProject::Patch patch =
        servedArchive("patch.zip", {{"{11111111-2222-3333-4444-555555555555}.ozph", headerFile}});
    // Built as the run builds it, from its parts.
    const QString placed = QStringLiteral("data") + QLatin1Char('/') + QStringLiteral("placed.txt");
    // Added before the operation runs, because the texts can only be shared while the headers are
    // being read.
    m_update->api()->pathTexts().add(placed);

    GetPatchResourcesOperation operation(m_update->api(), patch);
    operation.run();
    QVERIFY(operation.success());
    QCoreApplication::processEvents();
    QCOMPARE(generators().size(), 1);
    QStringList paths;
    for (const OsmeroPack::Header& header : generators().first()->dictionary().headers) {
        paths << header.path;
        // Equal text would prove nothing here, so the addresses of the characters are compared.
        // They match only if both strings share one buffer.
        if (header.path == placed)
            QVERIFY2(header.path.constData() == placed.constData(), "the run's text, not a copy");
    }
    paths.sort();
    QCOMPARE(paths, QStringList({"data/other.txt", "data/placed.txt"}));
}

// From a published center: the archives of patches 1 -> 2 and 2 -> 3 give
// the queue what it needs to produce version 3 from an installation of
// version 1. A file changed in both patches is rebuilt from two raw deltas;
// the packs are read one request each, and only for the wanted entries.
void tst_GetPatchResourcesOperation::retrievalFetchesOnlyWhatTheUpdateNeeds()
{
    QVERIFY2(publishGame(), qPrintable(m_center.errorString()));
    const QString center = m_center.centerDir();
    // Version 1 has to be installed before the queue plans, since the deltas need the installed
    // big.txt to start from.
    QVERIFY(m_update->install(gameVersion(1)));

    const UpdateCenter updateCenter(m_center.centerUrl(), m_update->root().api());
    m_update->run().addRepositories(updateCenter.defaultRepositories());
    std::unique_ptr<RemoteProject> remote(updateCenter.project(m_update->root().project()));
    // The state is loaded before the updates, and both must succeed before patches() is read.
    QVERIFY(remote->loadState());
    QVERIFY(remote->loadUpdates());
    QList<RemoteProject::Patch> patches;
    for (const RemoteProject::Patch& patch : remote->patches()) {
        // Patches that start from version 0 serve a first installation. Dropping them leaves 1 ->
        // 2 and 2 -> 3, hence the count of two.
        if (patch.origin != bvo::VersionNumber(0))
            patches << patch;
    }
    QCOMPARE(patches.size(), 2);
    for (const RemoteProject::Patch& patch : patches) {
        GetPatchResourcesOperation operation(m_update->api(), patch);
        operation.run();
        QVERIFY(operation.success());
    }
    QCoreApplication::processEvents();
    QCOMPARE(generators().size(), 2);
    // Remembers how many requests the archives took, so that the part of the log after this point
    // holds only the pack requests.
    const int archiveRequests = m_center.server().requests().size();

    QSet<FileSignature> wanted;
    const QMap<QString, QByteArray> target = gameVersion(3);
    for (auto it = target.cbegin(); it != target.cend(); ++it) {
        // value() gives an empty array for a file version 1 lacks, so new files count as changed.
        // The result is big.txt, new.txt and extra.bin; keep.txt is equal, and temp.bin is not in
        // version 3 at all.
        if (gameVersion(1).value(it.key()) != it.value())
            wanted << FileSignature(it.key(), md5(it.value()));
    }
    UpdateOperationQueue& queue = *m_update->queue();
    // The queue plans from what its operations need: the consumer is added first, and
    // updateOperations() then brings in the operations that produce its inputs.
    queue.addOperation(UpdateOperationPtr(new Consumer(m_update->api(), wanted)), 2002);
    queue.updateOperations();

    // Fetches first, then rebuilds, as their inputs require.
    int patchFiles = 0;
    for (UpdateOperation::Type type : {UpdateOperation::PackContent, UpdateOperation::PatchFile}) {
        for (const UpdateOperationPtr& operation : queue.operations()) {
            if (operation->type() != type)
                continue;
            patchFiles += type == UpdateOperation::PatchFile ? 1 : 0;
            operation->run();
            QVERIFY2(operation->success(), qPrintable(operation->toString()));
        }
    }
    // Only big.txt needs rebuilding, and its two deltas are applied by one operation. The other
    // wanted files come out of the packs as they are.
    QCOMPARE(patchFiles, 1);
    // Results are looked up in the cache by path and MD5, then compared byte for byte with version
    // 3.
    for (const FileSignature& signature : wanted)
        QCOMPARE(readFile(m_update->cache().absolutePath(signature)), target.value(signature.path()));

    const QList<NginxServer::Request> requests = m_center.server().requests().mid(archiveRequests);
    // Two packs, one request each, although several entries are wanted.
    QCOMPARE(requests.size(), 2);
    qint64 packBytes = 0;
    qint64 served = 0;
    for (const NginxServer::Request& request : requests) {
        // The logged address is percent-encoded. Decoded and without the center's own path in
        // front, it gives the pack's file below the center directory, whose full size is added up
        // for comparison with the bytes sent.
        const QString uri = QUrl::fromPercentEncoding(request.uri.toUtf8());
        packBytes += QFileInfo(center + "/" + uri.mid(m_center.centerUrl().path().size())).size();
        served += request.bytesSent;
    }
    // Version 2's temporary file travels in the packs but is never fetched
    // (a pack wanted whole is asked for without a range).
    QVERIFY2(served < packBytes - 35000, qPrintable(QStringLiteral("%1 of %2").arg(served).arg(packBytes)));
    // Fetching and rebuilding must leave no temporary files in the cache.
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
}

// A whole update run from version 1 to 3: the pass queues one
// patch-resources operation per patch of the update, and the files come out
// of the center's packs, the file changed twice rebuilt from its deltas, and
// the packs' entries are let go once the run ends.
void tst_GetPatchResourcesOperation::updateRunFetchesPatchesFromTheCenter()
{
    QVERIFY2(publishGame(), qPrintable(m_center.errorString()));
    const UpdateCenter updateCenter(m_center.centerUrl(), m_update->root().api());
    m_update->run().addRepositories(updateCenter.defaultRepositories());
    std::unique_ptr<RemoteProject> remote(updateCenter.project(m_update->root().project()));
    QVERIFY(remote->loadState());
    QVERIFY(remote->loadUpdates());

    // Version 1 installed from files offered on disk.
    const QString offered = m_update->path("offered");
    const QMap<QString, QByteArray> v1 = gameVersion(1);
    for (auto it = v1.cbegin(); it != v1.cend(); ++it)
        QVERIFY(writeFile(offered + "/" + it.key(), it.value()));
    // Lets the first update find version 1's files on disk; reload() follows each change of this
    // setting.
    m_update->root().set("OZ_ADDITIONAL_CACHES", offered);
    m_update->reload();
    RemoteProject::Update first = remote->update(bvo::VersionNumber(0), bvo::VersionNumber(1), false);
    // Without patches the first update has only the offered files to work from, so the traffic
    // measured at the end belongs to the second update.
    first.patches.clear();
    const QString game = m_update->path("game");
    // Both updates are computed before the loop starts, so the step from 1 to 3 is described
    // before version 1 is installed.
    for (const RemoteProject::Update& update : {first, remote->update(bvo::VersionNumber(1), bvo::VersionNumber(3), false)}) {
        QVERIFY(!update.tree.isNull());
        m_update->process().setUpdateDirectives(update);
        // The spy is created before execute(), because a run that finishes inside that call would
        // otherwise go unnoticed. The wait below accepts both cases.
        QSignalSpy finished(&m_update->process(), &UpdateProcess::finished);
        LogCapture log;
        m_update->process().execute();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QVERIFY2(!m_update->root().hasError(), qPrintable(m_update->root().lastError().message()));
        // One log line for each patch: none in the first round, whose patches were cleared.
        QCOMPARE(log.count("Installing patch", 3), update.patches.size());
        // The packs' entry lists are not held past the run.
        QVERIFY(m_update->process().queue()->generators().isEmpty());
        // Takes the offered directory away again, so the second update cannot draw on it.
        m_update->root().set("OZ_ADDITIONAL_CACHES", QString());
        m_update->reload();
    }
    const QMap<QString, QByteArray> v3 = gameVersion(3);
    for (auto it = v3.cbegin(); it != v3.cend(); ++it)
        QCOMPARE(readFile(game + "/" + it.key()), it.value());
    // The update passes over version 2, yet the file that existed only there must not be left in
    // the installation.
    QVERIFY(!QFileInfo::exists(game + "/temp.bin"));
    QCOMPARE(m_update->root().project()->version(), bvo::VersionNumber(3));

    qint64 packBytes = 0;
    qint64 served = 0;
    for (const NginxServer::Request& request : m_center.server().requests()) {
        const QString uri = QUrl::fromPercentEncoding(request.uri.toUtf8());
        // The log covers the whole test here, so requests for anything but packs, such as patch
        // archives, have to be filtered out.
        if (!uri.startsWith(m_center.centerUrl().path()) || !uri.endsWith(".ozpc"))
            continue;
        packBytes += QFileInfo(m_center.centerDir() + "/" + uri.mid(m_center.centerUrl().path().size())).size();
        served += request.bytesSent;
    }
    // Fetching the packs whole would include the roughly 40000 bytes of temp.bin. Requiring a
    // saving of 35000 proves it was left out, with about 5000 bytes to spare for what else is
    // sent. The first condition rules out a run that transferred nothing.
    QVERIFY2(served > 0 && served < packBytes - 35000,
             qPrintable(QStringLiteral("%1 of %2").arg(served).arg(packBytes)));
}

QTEST_GUILESS_MAIN(tst_GetPatchResourcesOperation)
#include "tst_GetPatchResourcesOperation.moc"
