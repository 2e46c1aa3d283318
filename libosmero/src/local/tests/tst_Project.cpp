/*
 * Checks what a Project concludes from three sources: its saved tree, the marker and journal left
 * by an unfinished run, and the files on disk. From these come its version, its state flags and
 * its list of changed files. The tests usually record files with addFile(), change the disk or the
 * tree, and ask the project again. What must survive a run is checked by saving and then loading a
 * second Project on the same two folders. One test starts this program again as a child process to
 * vary Qt's hash seed.
 */
#include <bvo/osmero/Project.h>

#include "local/FileUpdatePolicy.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateUtils.h"
#include "local/serialization/ProjectLoader.h"

#include <HostilePaths.h>
#include <LogCapture.h>
#include <ScopedTimeZone.h>
#include <TestFiles.h>
#include <bvo/osmero/Osmero.h>
#include <vornik/EscapedText.h>
#include <vornik/Filesystem.h>

#include <QtTest>

#include <memory>

using namespace bvo::osmero;

class tst_Project : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row, so every row starts from new
    // folders and an empty tree.
    void init();
    void cleanup();
    void versions_data();
    void versions();
    void reloadAfterAnotherRun();
    void directoriesOnlyNeedUpdate();
    void versionWithoutFile_data();
    void versionWithoutFile();
    void modificationTolerance_data();
    void modificationTolerance();
    void policyDecidesCorruption();
    void timeZoneChangeKeepsFilesUnmodified();
    void scanCoversParentNodeNotSystemDirectory();
    void besideEntriesAreReadInTheFolderOpened();
    void invalidatedScanSkipsCorruption();
    void backgroundScanIsWhatItsReadersSee_data();
    void backgroundScanIsWhatItsReadersSee();
    void componentsToUpdate_data();
    void componentsToUpdate();
    void componentOperations();
    void storedNeedUpdateWins();
    void extraNodes();
    void extraNodeOutsideTheProjectIsRefused_data();
    void extraNodeOutsideTheProjectIsRefused();
    void treeTakesOnlyWhatItSaves_data();
    void treeTakesOnlyWhatItSaves();
    void journalOfAnUnsavableNameIsSkipped();
    void journalReplaysInWrittenOrder_data();
    void journalReplaysInWrittenOrder();
    void journalReplaysAlikeUnderEveryHashSeed();
    void installedAsRoot();
    void filePaths();

private:
    // A file on disk under the project, recorded in the tree as on disk.
    ProjectNode* addFile(const QString& path, const QByteArray& version, const QByteArray& component = QByteArray());

    // The order matters: members are destroyed in reverse, so the project goes before the Osmero
    // it was loaded with, and the folder under both goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Osmero> m_root;
    std::unique_ptr<Project> m_project;
};

void tst_Project::init()
{
    m_dir.reset(new QTemporaryDir);
    m_root.reset(new Osmero);
    // Neither folder has been created by the test at this point. The loader returns a raw pointer,
    // which m_project owns from here on.
    m_project.reset(bv_load_project(m_root->api(), "game", QDir(m_dir->filePath("game")),
                                    QDir(m_dir->filePath("cache")), true));
    QVERIFY(m_project);
}

void tst_Project::cleanup()
{
    // Repeated here because a failed check leaves installedAsRoot() at once, before its own call,
    // and the variable would leak into the tests after it.
    qunsetenv("BV_INSTALL_AS_ROOT");
    m_project.reset();
    m_root.reset();
    m_dir.reset();
}

// Writes the file, lets addExtraNode() take its size and hash from the disk, then turns the node
// into a regular one, so that tree and disk agree. Returns null when the file can not be written.
// The path has to be one that addExtraNode() accepts. The returned node stays in the tree, which
// callers use to change its flags or date.
ProjectNode* tst_Project::addFile(const QString& path, const QByteArray& version, const QByteArray& component)
{
    const QString onDisk = m_project->projectDirectory().absoluteFilePath(path);
    if (!writeFile(onDisk, "content of " + path.toUtf8()))
        return nullptr;
    // Recorded through update_tree, as the update process records files,
    // then made a regular node.
    m_project->addExtraNode(path);
    ProjectNode* node = m_project->tree().find(path);
    node->setVersion(bvo::VersionNumber(QString::fromLatin1(version)));
    node->setComponentName(component);
    // Takes FileIsExtra off. With that flag the file would not count towards the project's
    // version.
    node->setFlags({});
    return node;
}

void tst_Project::versions_data()
{
    // Kept apart from the marker's content, since an empty marker file means an install cut short
    // and is not the same as no marker.
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<QString>("target"); // of the update cut short
    QTest::newRow("all at 1.2, no marker") << false << QByteArray() << "1.2" << true << "";
    QTest::newRow("marker at 1.1") << true << QByteArray("1.1") << "1.1" << false << "";
    // The length is given because the array would otherwise end at the NUL: 3 bytes of version,
    // the NUL and 7 more make 11. The base version is only what stands before the NUL.
    QTest::newRow("marker with a NUL") << true << QByteArray("1.1\0garbage", 11) << "1.1" << false << "";
    QTest::newRow("marker at 1.1 with its target")
        << true << QByteArray("1.1\0target=1.2", 14) << "1.1" << false << "1.2";
    // What a run of the engine before the target was recorded left.
    QTest::newRow("empty marker: an install cut short") << true << QByteArray() << "" << true << "";
    // Nothing stands before the NUL, so there is no base version: 1 byte and the 10 of
    // "target=1.2" make 11.
    QTest::newRow("install cut short, with its target") << true << QByteArray("\0target=1.2", 11) << "" << true
                                                         << "1.2";
    // The text gives no version, so the files alone decide and agree on 1.2. The marker still
    // counts as an interrupted update.
    QTest::newRow("marker that is no version") << true << QByteArray("oops") << "1.2" << true << "";
    // The target ends at the line break, so the run's line must not become part of it. The length
    // is 3 + 1 + 10 + 1 + 20 = 35.
    QTest::newRow("marker with its run's identity")
        << true << QByteArray("1.1\0target=1.2\nrun=0123456789abcdef", 35) << "1.1" << false << "1.2";
}

// The marker of an update cut short: its base version counts among the
// project's, an install leaves no version at all, and the project needs an
// update in every case.
void tst_Project::versions()
{
    QFETCH(bool, marked);
    QFETCH(QByteArray, marker);
    QFETCH(QString, version);
    QFETCH(bool, consistent);
    QFETCH(QString, target);
    QVERIFY(addFile("a", "1.2"));
    QVERIFY(addFile("dir/b", "1.2"));
    ProjectNode* extra = addFile("extra", "9.9");
    // Were the extra file counted, its 9.9 would make the project inconsistent even in the first
    // row.
    extra->setFlags(ProjectNode::FileIsExtra);
    if (marked || !marker.isEmpty())
        QVERIFY(writeFile(ProjectDirectory::updateInProgressFilePath(*m_project), marker));
    // The marker was written after init() loaded the project, so the answers below depend on the
    // marker being read from the disk now and not at loading.
    LogCapture log;
    QCOMPARE(m_project->version(), bvo::VersionNumber(version));
    QCOMPARE(m_project->isConsistent(), consistent);
    // The message is due only where a base version was read: neither an install cut short nor the
    // marker "oops" brings it.
    QCOMPARE(log.contains("Reloading base version of previous update : 1.1", 3), marked && marker.startsWith("1.1"));
    QCOMPARE(m_project->hasInterruptedUpdate(), marked);
    QCOMPARE(m_project->interruptedTarget(), bvo::VersionNumber(target));
    // Either cause is enough. With the marker "oops" the files agree and isConsistent() is true,
    // yet the marker alone asks for an update.
    QCOMPARE(m_project->state().testFlag(Project::NeedUpdate), marked || !consistent);
}

// Another run's records (journal, saved tree, marker) make the project
// changed on disk until it is loaded again; its own saves do not.
void tst_Project::reloadAfterAnotherRun()
{
    // Puts the project's own records on disk first, which gives changedOnDisk() something to
    // compare with.
    QVERIFY(m_project->save(m_root->elevatedOperations()));
    QVERIFY(!m_project->changedOnDisk());

    // A second project on the same two folders plays the part of the other run.
    std::unique_ptr<Project> other(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                   m_project->cacheDirectory(), false));
    QVERIFY(other);
    ProjectNodeInfo info;
    info.path = "added.txt";
    info.type = 1;
    info.version = bvo::VersionNumber("2");
    // Changes only the other project's tree in memory; the first project can notice nothing until
    // the save below.
    update_utils::update_tree(info, other->tree());
    other->setState(Project::FirstUpdateCompleted, true);
    QVERIFY(other->save(m_root->elevatedOperations()));
    QVERIFY(m_project->changedOnDisk());
    // changedOnDisk() only reports: the tree in memory stays as it was until reload().
    QVERIFY(!m_project->tree().find("added.txt"));

    QVERIFY(m_project->reload(m_root->api()));
    QVERIFY(!m_project->changedOnDisk());
    QVERIFY(m_project->tree().find("added.txt"));
    QVERIFY(m_project->storedState().testFlag(Project::FirstUpdateCompleted));
    QCOMPARE(m_project->version(), bvo::VersionNumber("2"));

    QVERIFY(writeFile(ProjectDirectory::updateInProgressFilePath(*m_project), QByteArray("2\0target=3", 10)));
    QVERIFY2(m_project->changedOnDisk(), "a marker another run left");
    // Takes the present records as known without loading them, so the change is no longer reported
    // although no reload took place.
    m_project->rememberDiskState();
    QVERIFY(!m_project->changedOnDisk());
}

// Neither the folder nor the root carries a version here, so the project has none and counts as
// needing an update. versionWithoutFile() covers a root that does carry one.
void tst_Project::directoriesOnlyNeedUpdate()
{
    m_project->tree().root()->addChild(ProjectNode::createDirectory("empty"));
    QCOMPARE(m_project->version(), bvo::VersionNumber());
    QVERIFY(m_project->state().testFlag(Project::NeedUpdate));
}

void tst_Project::versionWithoutFile_data()
{
    QTest::addColumn<QByteArray>("root");   // the version a completed update marked the root with
    QTest::addColumn<QByteArray>("file");   // the version of the one file; empty: no file
    QTest::addColumn<QByteArray>("marker"); // of an update cut short; empty: none
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("needUpdate");
    QTest::newRow("folders only, the root marked") << QByteArray("2") << QByteArray() << QByteArray() << "2" << false;
    // The marker's base version equals the root's, so the version stays 2 and only the need for an
    // update differs from the row above.
    QTest::newRow("folders only, the root marked, an update from it cut short")
        << QByteArray("2") << QByteArray() << QByteArray("2\0target=3", 10) << "2" << true;
    // The root's version is a fallback: one regular file at 3 is enough to outrank the 2.
    QTest::newRow("the files decide where there are some")
        << QByteArray("2") << QByteArray("3") << QByteArray() << "3" << false;
    // "extra" is no version but a cue to the test body, which then adds an extra file at version
    // 9.
    QTest::newRow("an extra file is none") << QByteArray("2") << QByteArray("extra") << QByteArray() << "2" << false;
}

// A version that carries no file is known all the same, saved and loaded
// back: a run does not take it for nothing installed.
void tst_Project::versionWithoutFile()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, marker);
    QFETCH(QString, version);
    QFETCH(bool, needUpdate);
    m_project->tree().root()->addChild(ProjectNode::createDirectory("saves"));
    m_project->tree().root()->setVersion(bvo::VersionNumber(QString::fromLatin1(root)));
    if (file == "extra") {
        ProjectNode* extra = addFile("extra.txt", "9");
        QVERIFY(extra);
        extra->setFlags(ProjectNode::FileIsExtra);
    } else if (!file.isEmpty()) {
        QVERIFY(addFile("a.txt", file));
    }
    QVERIFY(m_project->save(m_root->elevatedOperations()));
    // The marker comes after the save and before the load, as if a new run had been cut short on
    // top of a completed one.
    if (!marker.isEmpty())
        QVERIFY(writeFile(ProjectDirectory::updateInProgressFilePath(*m_project), marker));
    const std::unique_ptr<Project> loaded(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                          QDir(m_dir->filePath("cache")), true));
    QVERIFY(loaded);
    QCOMPARE(loaded->version(), bvo::VersionNumber(version));
    QCOMPARE(loaded->state().testFlag(Project::NeedUpdate), needUpdate);
}

void tst_Project::modificationTolerance_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("grown"); // bytes added, sparse
    QTest::addColumn<bool>("extra");
    QTest::addColumn<bool>("corrupted");
    // These rows sit on both sides of the limit: a difference below 1500 ms, earlier or later,
    // passes for the same date, and 1500 ms itself is already a change.
    QTest::newRow("1499 ms later: unchanged") << 1499 << qint64(0) << false << false;
    QTest::newRow("1499 ms earlier: unchanged") << -1499 << qint64(0) << false << false;
    QTest::newRow("1500 ms later: changed") << 1500 << qint64(0) << false << true;
    QTest::newRow("2 s later: changed") << 2000 << qint64(0) << false << true;
    QTest::newRow("a byte longer, same date: changed") << 0 << qint64(1) << false << true;
    // The same low 32 bits of its size.
    QTest::newRow("4 GiB longer, same date: changed") << 0 << (qint64(1) << 32) << false << true;
    // Its tree records only those.
    QTest::newRow("an extra file 4 GiB longer, same date: unchanged") << 0 << (qint64(1) << 32) << true << false;
}

void tst_Project::modificationTolerance()
{
    QFETCH(int, offset);
    QFETCH(qint64, grown);
    QFETCH(bool, extra);
    QFETCH(bool, corrupted);
    ProjectNode* node = addFile("data/a.bin", "1.0");
    QVERIFY(node);
    if (extra)
        node->setFlags(ProjectNode::FileIsExtra);
    // A fixed moment in UTC, so the offsets do not depend on the clock or the zone of the machine.
    const QDateTime recorded(QDate(2023, 4, 5), QTime(6, 7, 8, 100), Qt::UTC);
    node->setModificationDate(recorded);
    QFile f(m_project->projectDirectory().absoluteFilePath("data/a.bin"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Extends the file without writing data. Its content is 21 bytes; with 4 GiB more it has
    // 4294967317, whose low 32 bits are 21 again. A comparison of those bits alone would miss the
    // growth, which is what happens for the extra file.
    QVERIFY(f.resize(f.size() + grown));
    // Has to follow resize(), which may itself set a new modification time, and needs the file
    // still open.
    QVERIFY(f.setFileTime(recorded.addMSecs(offset), QFileDevice::FileModificationTime));
    f.close();
    // Scans after the file got its final size and date; the answers below come from this scan.
    m_project->loadDiskContent();
    QCOMPARE(m_project->isCorrupted(), corrupted);
    QCOMPARE(m_project->corruptedFiles(), corrupted ? QStringList{"data/a.bin"} : QStringList());
    QCOMPARE(m_project->state().testFlag(Project::Corrupted), corrupted);
}

void tst_Project::timeZoneChangeKeepsFilesUnmodified()
{
    {
        // Recorded from the disk in summer time in one zone, and saved.
        ScopedTimeZone paris("Europe/Paris");
        ProjectNode* node = addFile("data/a.bin", "1.0");
        QVERIFY(node);
        const QString file = m_project->projectDirectory().absoluteFilePath("data/a.bin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The moment is 2 July 2024, 06:00 UTC: 08:00 in Paris and 02:00 in New York. A date saved
        // as local time without its zone would be read back 6 hours off, far beyond the 1500 ms
        // tolerated.
        QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(1719900000000, Qt::UTC), QFileDevice::FileModificationTime));
        f.close();
        node->setModificationDate(QFileInfo(file).lastModified());
        QVERIFY(m_project->save(nullptr));
    }
    // Loaded and scanned in another zone.
    ScopedTimeZone newYork("America/New_York");
    // Loaded once the other zone is in force, so that both the dates in the saved tree and those
    // of the files are read there.
    std::unique_ptr<Project> loaded(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                    QDir(m_dir->filePath("cache")), true));
    QVERIFY(loaded);
    QVERIFY(loaded->tree().find("data/a.bin"));
    QVERIFY(!loaded->isCorrupted());
    QCOMPARE(loaded->corruptedFiles(), QStringList());
}

void tst_Project::policyDecidesCorruption()
{
    QVERIFY(addFile("restore.bin", "1.0"));
    QVERIFY(addFile("keep.bin", "1.0"));
    FileUpdatePolicy policy(ProjectDirectory::projectUpdatePolicyFilePath(*m_project));
    // Only keep.bin gets an entry; restore.bin falls under the default, Restore.
    policy.setPolicy("keep.bin", FileUpdatePolicy::KeepIfModified);
    QVERIFY(policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, nullptr));
    // The length changes too, from 19 bytes to 23. This write may come within 1500 ms of the
    // recorded date, and with an equal size it would pass for unchanged.
    QVERIFY(writeFile(m_project->projectDirectory().absoluteFilePath("keep.bin"), "changed, longer content"));
    m_project->loadDiskContent();
    QVERIFY2(!m_project->isCorrupted(), "a kept file may change");
    // The two answers differ on purpose: corruptedFiles() lists a changed file whatever its
    // policy, while isCorrupted() leaves out one that may be kept as modified.
    QCOMPARE(m_project->corruptedFiles(), QStringList{"keep.bin"});

    QVERIFY(writeFile(m_project->projectDirectory().absoluteFilePath("restore.bin"), "changed, longer content"));
    m_project->loadDiskContent();
    QVERIFY2(m_project->isCorrupted(), "a restored file may not change");
    // The order is compared as well: restore.bin, added to the tree first, comes first.
    QCOMPARE(m_project->corruptedFiles(), (QStringList{"restore.bin", "keep.bin"}));
}

// The game's path leads through a link to the folder that holds it; once
// the project is loaded, the link leads to another folder with a file of the
// same name: the scan reads the one beside the game folder opened.
void tst_Project::besideEntriesAreReadInTheFolderOpened()
{
    const QString games = m_dir->filePath("games");
    QVERIFY(writeFile(m_dir->filePath("first/beside.cfg"), "cfg") && QDir().mkpath(m_dir->filePath("first/game")));
    // The link's target is relative and so is resolved from the folder that holds the link, where
    // "first" and "second" both lie.
    QVERIFY(writeFile(m_dir->filePath("second/beside.cfg"), "another file") && QFile::link("first", games));
    const std::unique_ptr<Project> project(bv_load_project(m_root->api(), "game", QDir(games + "/game"),
                                                           QDir(m_dir->filePath("cache")), false));
    QVERIFY(project);
    // A directory node named ".." under the root stands for the folder that holds the project; its
    // children are the files beside it.
    project->tree().root()->addChild(ProjectNode::createDirectory(".."));
    auto* node = new ProjectNode;
    node->setName("beside.cfg");
    project->tree().find("..")->addChild(node);
    // Swapped after loading and before the first call of diskContent(), so that a path followed
    // anew would end in the second folder.
    QVERIFY(QFile::remove(games) && QFile::link("second", games));

    const auto& disk = project->diskContent();
    QVERIFY2(disk.contains("../beside.cfg"), "files beside the project are scanned");
    // 3 is the length of "cfg" in the first folder; the file of the same name in the second has 12
    // bytes.
    QCOMPARE(disk.value("../beside.cfg").size, quint64(3));
}

void tst_Project::scanCoversParentNodeNotSystemDirectory()
{
    const QString beside = m_dir->filePath("beside.cfg");
    QVERIFY(writeFile(beside, "cfg"));
    m_project->tree().root()->addChild(ProjectNode::createDirectory(".."));
    auto* node = new ProjectNode;
    node->setName("beside.cfg");
    // Size and date are recorded as they are on disk, so that the scan finds no difference and
    // isCorrupted() stays false further down.
    node->setSize(3);
    node->setModificationDate(QFileInfo(beside).lastModified());
    m_project->tree().find("..")->addChild(node);
    // Gives the system directory some content, without which the check that it is left out would
    // prove nothing.
    QVERIFY(writeFile(m_project->systemDirectory().absoluteFilePath("inside"), "x"));

    LogCapture log;
    const auto& disk = m_project->diskContent();
    QVERIFY2(disk.contains("../beside.cfg"), "files beside the project are scanned");
    QVERIFY(disk.contains(".."));
    // The directory's own entry is still listed; the scan only does not go down into it.
    QVERIFY(disk.contains(".osmero"));
    QVERIFY2(!disk.contains(".osmero/inside"), "the system directory's content is left out");
    QVERIFY(!m_project->isCorrupted());
    const QString root = m_project->projectDirectory().absolutePath();
    QVERIFY(log.contains("Exploring " + root, 3));
    QVERIFY(log.contains("Exploring " + root + " - Done", 3));
}

void tst_Project::invalidatedScanSkipsCorruption()
{
    QVERIFY(addFile("a.bin", "1.0"));
    // A missing file counts as corrupted under the default policy.
    QVERIFY(QFile::remove(m_project->projectDirectory().absoluteFilePath("a.bin")));
    m_project->loadDiskContent();
    QVERIFY(m_project->state().testFlag(Project::Corrupted));
    // The file is still missing, but state() tests for corruption only against a scan it already
    // has and does not start one here.
    m_project->invalidateDiskCache();
    QVERIFY2(!m_project->state().testFlag(Project::Corrupted), "no scan, no corruption test");
}

void tst_Project::backgroundScanIsWhatItsReadersSee_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<bool>("corrupted");
    QTest::newRow("state") << "state" << true;
    QTest::newRow("disk content") << "diskContent" << true;
    QTest::newRow("a copy's state") << "copy" << true;
    // The one row without corruption: the scan's findings are dropped before they are read.
    QTest::newRow("state after invalidation") << "invalidated" << false;
}

void tst_Project::backgroundScanIsWhatItsReadersSee()
{
    QFETCH(QString, reader);
    QFETCH(bool, corrupted);
    QVERIFY(addFile("a.bin", "1.0"));
    QVERIFY(QFile::remove(m_project->projectDirectory().absoluteFilePath("a.bin")));
    QVERIFY(writeFile(m_project->projectDirectory().absoluteFilePath("extra.bin"), "x"));

    // The readers below ask at once, without waiting for the scan themselves. Each must get its
    // complete result, never the state from before it.
    m_project->scanDiskInBackground();
    Project::ProjectState state;
    if (reader == "state") {
        state = m_project->state();
    } else if (reader == "diskContent") {
        QVERIFY2(m_project->diskContent().contains("extra.bin"), "the reader gets the scan's findings");
        QVERIFY(!m_project->diskContent().contains("a.bin"));
        state = m_project->state();
    } else if (reader == "copy") {
        // The copy is made while the scan may still be running, and it has to see the result as
        // the original does.
        state = Project(*m_project).state();
    } else {
        // The scan may be under way at this call; what it finds must not turn up in the state
        // afterwards.
        m_project->invalidateDiskCache();
        state = m_project->state();
    }
    QCOMPARE(state.testFlag(Project::Corrupted), corrupted);
}

void tst_Project::componentsToUpdate_data()
{
    QTest::addColumn<QByteArrayList>("activated");
    QTest::addColumn<QByteArrayList>("nodeComponents");
    QTest::addColumn<bool>("expected");
    // B is activated but marked empty, so the lack of nodes for it is no reason to update.
    QTest::newRow("A with files, B empty") << QByteArrayList{"A", "B"} << QByteArrayList{"A"} << false;
    // The reverse case: a node still carries A, which is no longer wanted, so an update has files
    // to take away.
    QTest::newRow("A deactivated, files remain") << QByteArrayList{"B"} << QByteArrayList{"A"} << true;
    // C is activated and not empty, yet no node carries it: its files are still to be installed.
    QTest::newRow("C activated without files") << QByteArrayList{"A", "C"} << QByteArrayList{"A"} << true;
    // The blanks around the node's component name are ignored; otherwise A would look both missing
    // and left over.
    QTest::newRow("name with blanks counts") << QByteArrayList{"A"} << QByteArrayList{"  A "} << false;
}

void tst_Project::componentsToUpdate()
{
    QFETCH(QByteArrayList, activated);
    QFETCH(QByteArrayList, nodeComponents);
    QFETCH(bool, expected);
    // B owns no file of the project; A and C do (C's are not installed yet).
    for (const QByteArray& name : {QByteArray("A"), QByteArray("B"), QByteArray("C")}) {
        Component c(name);
        c.activate(activated.contains(name));
        c.setIsEmpty(name == "B");
        m_project->addComponent(c);
    }
    int i = 0;
    for (const QByteArray& component : nodeComponents)
        QVERIFY(addFile(QString("f%1").arg(i++), "1.0", component));
    QCOMPARE(m_project->hasNewComponentToUpdate(), expected);
}

void tst_Project::componentOperations()
{
    Component a("A");
    m_project->addComponent(a);
    // The same name as the stored component, so addComponent() updates that one and does not add a
    // second.
    Component mandatory("A");
    mandatory.setOptional(false);
    m_project->addComponent(mandatory);
    QVERIFY2(!m_project->componentByName("A").isOptional(), "adding again copies the optional flag");
    QVERIFY(m_project->activateComponent(a, true));
    QVERIFY(m_project->isEnabled(a));
    // The argument itself is still optional: the component is looked up by name, and the stored
    // flag, made mandatory above, decides.
    QVERIFY2(!m_project->activateComponent(a, false), "a mandatory component stays activated");
    QVERIFY(m_project->isEnabled(a));
    m_project->addComponent(Component("A")); // not activated: leaves the stored one activated
    QVERIFY(m_project->isEnabled(a));
    QVERIFY(!m_project->isEnabled(Component("missing")));
    QVERIFY(!m_project->componentByName("missing").isValid());

    // Works out anew which components are empty, from the component names the tree's nodes carry.
    m_project->updateComponentsState();
    QVERIFY2(m_project->componentByName("A").isEmpty(), "no node carries A");
    QVERIFY(addFile("a.bin", "1.0", "A"));
    m_project->updateComponentsState();
    QVERIFY(!m_project->componentByName("A").isEmpty());
    m_project->removeComponent(a);
    QVERIFY(m_project->components().isEmpty());
}

void tst_Project::storedNeedUpdateWins()
{
    QVERIFY(addFile("a.bin", "1.0"));
    m_project->setState(Project::Installed, true);
    // One file at one version and no marker would give no need for an update, so the flag found
    // below can only be the stored one.
    m_project->setState(Project::NeedUpdate, true);
    const Project::ProjectState state = m_project->state();
    QVERIFY(state.testFlag(Project::Installed));
    QVERIFY(state.testFlag(Project::NeedUpdate));
    QVERIFY(!state.testFlag(Project::UnknownDiskState));
}

void tst_Project::extraNodes()
{
    QVERIFY(addFile("regular.bin", "1.0"));
    LogCapture log;
    // The file exists on disk and in the tree, so the refusal is due to the node being regular;
    // its flags stay as they were.
    m_project->addExtraNode("regular.bin");
    QVERIFY(log.contains("Can't add an extra node which is already a regular node", 4));
    QVERIFY(!m_project->tree().find("regular.bin")->flags().testFlag(ProjectNode::FileIsExtra));

    // No such file on disk, so no node is made.
    m_project->addExtraNode("missing.bin");
    QVERIFY(!m_project->tree().find("missing.bin"));

    const QString file = m_project->projectDirectory().absoluteFilePath("saves/slot.sav");
    QVERIFY(writeFile(file, "save"));
    m_project->addExtraNode("saves/slot.sav");
    const ProjectNode* extra = m_project->tree().find("saves/slot.sav");
    QVERIFY(extra && extra->flags().testFlag(ProjectNode::FileIsExtra));
    QCOMPARE(extra->hash(), bvo::Filesystem::md5(file));
    QCOMPARE(extra->size(), 4u);
    // The folder on the way to the file gets a node of its own, as a directory.
    QVERIFY(!m_project->tree().find("saves")->isFile());

    QVERIFY(writeFile(file, "longer save"));
    // Adding an extra file again is allowed and refreshes its node: the size goes from 4 to 11.
    m_project->addExtraNode("saves/slot.sav");
    QCOMPARE(m_project->tree().find("saves/slot.sav")->size(), 11u);

    QVERIFY(writeFile(m_dir->filePath("outside"), "x"));
    m_project->addExtraNode("../../outside");
    QVERIFY2(!m_project->tree().find("../../outside"), "a script can not reach outside the project");

    // Removal keeps the same border as adding: a regular node is refused with a log message and
    // stays in the tree.
    m_project->removeExtraNode("regular.bin");
    QVERIFY(log.contains("Can't remove a regular node", 4));
    QVERIFY(m_project->tree().find("regular.bin"));
    m_project->removeExtraNode("saves/slot.sav");
    QVERIFY(!m_project->tree().find("saves/slot.sav"));
}

void tst_Project::extraNodeOutsideTheProjectIsRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // Each row expects the text of the very rule its path breaks, so a path refused for another
    // reason fails the test.
    for (const HostilePath& row : hostilePaths())
        QTest::newRow(row.what) << row.path << bvo::PathGate::ruleText(row.rule);
    // The tree itself may hold nodes under "..", as the scan tests show, but addExtraNode() does
    // not accept such a path.
    QTest::newRow("beside the project") << "../beside.cfg" << bvo::PathGate::ruleText(bvo::PathGate::ParentComponent);
}

void tst_Project::extraNodeOutsideTheProjectIsRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Something real wherever the hostile paths point.
    QVERIFY(writeFile(m_dir->filePath("beside.cfg"), "x"));
    // With real files present, a refusal can not be mistaken for a file that was not found.
    QVERIFY(writeFile(m_dir->filePath("x"), "x"));
    QVERIFY(writeFile(m_project->projectDirectory().absoluteFilePath("a/b"), "x"));
    LogCapture log;
    m_project->addExtraNode(path);
    // The path is written escaped: the log line stays one line.
    const QString line = QStringLiteral("Can't add an extra node outside the project: %1 (%2)").arg(path, reason);
    QVERIFY2(log.contains(bvo::EscapedText::of(line), 4),
             qPrintable(log.messages().join('\n')));
    // The tree was empty at the start, so a single child would mean that part of the path had been
    // added.
    QVERIFY2(!m_project->tree().root()->firstChild(), "the tree is unchanged");
}

void tst_Project::treeTakesOnlyWhatItSaves_data()
{
    QTest::addColumn<QString>("path");
    // Accepted and hostile paths are mixed without a column telling them apart, since the test
    // only asks that the tree and its saved form agree.
    for (const HostilePath& row : acceptedPaths() + hostilePaths()) {
        if (!row.path.isEmpty())
            QTest::newRow(row.what) << row.path;
    }
}

// Whatever path the tree takes, as an update records a file, the project
// saves and loads again with it; a path it can not save it never takes.
void tst_Project::treeTakesOnlyWhatItSaves()
{
    QFETCH(QString, path);
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.version = bvo::VersionNumber("2");
    update_utils::update_tree(info, m_project->tree());
    // Whether the path was taken is read from the tree. The last check then works both ways: a
    // path taken must come back after loading, and a refused one must stay absent.
    const bool taken = m_project->tree().find(path) != nullptr;
    LogCapture log;
    QVERIFY2(m_project->save(m_root->elevatedOperations()), qPrintable(log.messages().join('\n')));
    std::unique_ptr<Project> loaded(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                    m_project->cacheDirectory(), false));
    QVERIFY(loaded);
    QCOMPARE(loaded->tree().find(path) != nullptr, taken);
}

// A journal left by an older run with a name the tree file can not hold:
// the record is skipped, and the project loads and saves.
void tst_Project::journalOfAnUnsavableNameIsSkipped()
{
    QVERIFY(m_project->save(m_root->elevatedOperations()));
    // The record's first field is its path, here "a/b:". Loading replays the journal on top of the
    // tree saved above.
    QVERIFY(writeFile(ProjectDirectory::projectCachedNodesFilePath(*m_project), "a/b:||1|0|0|||\n"));
    LogCapture log;
    std::unique_ptr<Project> loaded(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                    m_project->cacheDirectory(), false));
    QVERIFY(loaded);
    QVERIFY(!loaded->tree().find("a/b:"));
    QVERIFY2(loaded->save(m_root->elevatedOperations()), qPrintable(log.messages().join('\n')));
}

void tst_Project::journalReplaysInWrittenOrder_data()
{
    // The fifth field is the size, 5 here and 7 for the file in the folder, which lets the test
    // tell whose record survived.
    const QByteArray file = "readme.txt|00ff|1|0|5|2022-02-03T04:05:06Z|2|\n";
    const QByteArray inFolder = "readme.txt/en/notes|00ee|1|0|7|2022-02-03T04:05:06Z|2|\n";
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("folder"); // what readme.txt is after the replay
    // Both records claim the name readme.txt, one as a file and one as a folder. They can not both
    // hold, and the later one replaces the earlier.
    QTest::newRow("the file written last") << inFolder + file << false;
    QTest::newRow("the folder's file written last") << file + inFolder << true;
    // A line starting with a minus removes the path that follows it.
    QTest::newRow("the file removed, then the folder's") << file + "-readme.txt\n" + inFolder << true;
}

// A run cut short had made readme.txt a file, or a folder: the project
// loaded after it holds what the run did last.
void tst_Project::journalReplaysInWrittenOrder()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, folder);
    QVERIFY(m_project->save(m_root->elevatedOperations()));
    QVERIFY(writeFile(ProjectDirectory::projectCachedNodesFilePath(*m_project), journal));
    std::unique_ptr<Project> loaded(bv_load_project(m_root->api(), "game", m_project->projectDirectory(),
                                                    m_project->cacheDirectory(), false));
    QVERIFY(loaded);
    const ProjectNode* readme = loaded->tree().find("readme.txt");
    QVERIFY(readme);
    QCOMPARE(readme->isFile(), !folder);
    const ProjectNode* notes = loaded->tree().find("readme.txt/en/notes");
    QCOMPARE(notes != nullptr, folder);
    if (folder)
        QCOMPARE(notes->size(), quint32(7));
    else
        QCOMPARE(readme->size(), quint32(5));
}

// Qt's hashes take their order from a seed of each process: the replay
// runs in a process of its own under several.
void tst_Project::journalReplaysAlikeUnderEveryHashSeed()
{
    for (const char* seed : {"0", "1", "2", "3", "4", "5", "17", "4242"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited. The seed has to be set before the process
        // starts, which is why the test can not change it for itself.
        environment.insert(QStringLiteral("QT_HASH_SEED"), QString::fromLatin1(seed));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same program with the name of one test function, which goes through all its
        // data rows.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("journalReplaysInWrittenOrder")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("QT_HASH_SEED=%1:\n%2").arg(seed, QString::fromUtf8(output))));
        // A clean exit alone would not show that the rows ran. One PASS line is expected for each
        // of the three rows, so a row added to journalReplaysInWrittenOrder_data() needs this
        // number changed too.
        QVERIFY2(output.count("PASS   : tst_Project::journalReplaysInWrittenOrder(") == 3, output.constData());
    }
}

void tst_Project::installedAsRoot()
{
    QVERIFY2(!m_project->installedAsRoot(), "the test owns its project directory");
    qputenv("BV_INSTALL_AS_ROOT", "0");
    QVERIFY2(m_project->installedAsRoot(), "any value of BV_INSTALL_AS_ROOT counts");
    qunsetenv("BV_INSTALL_AS_ROOT");
    // The answer changes back on the same project, so the variable is read at each call and not
    // kept from loading.
    QVERIFY(!m_project->installedAsRoot());
}

void tst_Project::filePaths()
{
    const QString system = QDir(m_dir->filePath("game")).absolutePath() + "/.osmero";
    QCOMPARE(ProjectDirectory::projectTreeFilePath(*m_project), system + "/project_tree");
    QCOMPARE(ProjectDirectory::projectSettingsFilePath(*m_project), system + "/project_settings");
    // A run's marker and journal lie in the game, what the copies of the
    // game share in the cache.
    QCOMPARE(ProjectDirectory::updateInProgressFilePath(*m_project), system + "/update_in_progress");
    QCOMPARE(ProjectDirectory::projectCachedNodesFilePath(*m_project), system + "/update_nodes_cache");
    const QString cache = QDir(m_dir->filePath("cache")).absolutePath();
    QCOMPARE(ProjectDirectory::updateLockFilePath(*m_project), cache + "/update_in_progress_lock");
    // A folder named "cache" inside the cache folder given at loading, so here the name appears
    // twice.
    QCOMPARE(ProjectDirectory::projectCacheDirectory(*m_project).absolutePath(), cache + "/cache");
    QCOMPARE(ProjectDirectory::projectTreeCachedFilePath(*m_project), cache + "/project_tree");
    // The run's identity is a folder name, which keeps the journals of different runs apart.
    QCOMPARE(ProjectDirectory::runCachedNodesFilePath(*m_project, "0a1b"), cache + "/runs/0a1b/update_nodes_cache");
    // Without an identity there is no path at all, so a caller can not end up with a file directly
    // under "runs".
    QCOMPARE(ProjectDirectory::runCachedNodesFilePath(*m_project, QByteArray()), QString());
}

// Creates a QCoreApplication without a display, which applicationFilePath() needs for the child
// processes above.
QTEST_GUILESS_MAIN(tst_Project)
#include "tst_Project.moc"
