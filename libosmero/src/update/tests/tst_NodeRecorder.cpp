/*
 * Checks how NodeRecorder carries file changes into three places: the tree of the loaded project,
 * its own map of modifications, and a journal file on disk. The tests start from a Loaded project,
 * make changes through a recorder, then compare the tree in memory with the journal as a separate
 * reader finds it. Saving folds the journal into the stored tree, and loading the project again,
 * or in a second Osmero, shows what would survive a restart. Changes noted on a worker thread wait
 * until the owning thread applies them or makes a change itself.
 */
#include "update/NodeRecorder.h"

#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace bvo::osmero;

namespace {

// A loaded project of its own, per-user cache included.
struct Loaded
{
    // The project name ends in the random name of the temporary folder, so two runs at the same
    // time do not share a per-user cache directory.
    Loaded()
    {
        name = QStringLiteral("node-recorder-") + QFileInfo(dir.path()).fileName();
        root.loadProject(name, QDir(dir.filePath(QStringLiteral("game"))));
    }
    // The cache directory is not inside `dir`, so it has to be removed here. The body runs before
    // the members are destroyed, which is why `root` can still be asked for the path.
    ~Loaded() { root.project()->cacheDirectory().removeRecursively(); }

    QString journal() const { return ProjectDirectory::projectCachedNodesFilePath(*root.project()); }
    // Reads the journal through a reader of its own, so it reports what has reached the disk, not
    // what a recorder holds in memory. Sorting keeps the comparisons independent of the order of
    // records.
    QStringList journalPaths() const
    {
        QStringList paths;
        for (const ProjectNodeInfo& info : FastNodeInfoSaving(journal(), false).nodes())
            paths << info.path;
        paths.sort();
        return paths;
    }

    // Declared before `root` and so destroyed after it: the folder goes only once the engine using
    // it is gone.
    QTemporaryDir dir;
    QString name;
    Osmero root;
};

// Type and version are the same for each record, so two records of one path differ by their hash
// alone.
ProjectNodeInfo file(const QString& path, const QByteArray& hash)
{
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.hash = hash;
    info.version = bvo::VersionNumber(QStringLiteral("2"));
    return info;
}

} // namespace

class tst_NodeRecorder : public QObject
{
    Q_OBJECT

private slots:
    void recordsEachChange();
    void journalInTheWay_data();
    void journalInTheWay();
    void recordsAfterASaveGoToANewJournal();
    void notesOfAWorkerCountInTheirOrder();
    void earlierBuildsRecordGoesWithASave_data();
    void earlierBuildsRecordGoesWithASave();
};

void tst_NodeRecorder::recordsEachChange()
{
    Loaded p;
    NodeRecorder recorder(p.root.project());
    recorder.updateNode(file(QString(), "\x01"));
    QVERIFY2(!QFileInfo::exists(p.journal()), "a record without a path changes nothing");
    QVERIFY(recorder.modifications().isEmpty());

    recorder.updateNode(file(QStringLiteral("data/a.bin"), "\x01"));
    QCOMPARE(recorder.modifications().value(QStringLiteral("data/a.bin")), FileAdded);
    // The same path with another hash: the earlier FileAdded gives way to FileModified.
    recorder.updateNode(file(QStringLiteral("data/a.bin"), "\x02"));
    QCOMPARE(recorder.modifications().value(QStringLiteral("data/a.bin")), FileModified);
    QCOMPARE(p.root.project()->tree().find(QStringLiteral("data/a.bin"))->hash(), QByteArray("\x02"));
    recorder.updateNode(file(QStringLiteral("b.txt"), "\x03"));
    // Three updates were made but two paths are expected, as the second record of data/a.bin
    // replaces the first when the journal is read.
    QCOMPARE(p.journalPaths(), (QStringList{QStringLiteral("b.txt"), QStringLiteral("data/a.bin")}));

    recorder.removeNode(QStringLiteral("data/a.bin"));
    QCOMPARE(recorder.modifications().value(QStringLiteral("data/a.bin")), FileRemoved);
    QVERIFY(!p.root.project()->tree().find(QStringLiteral("data/a.bin")));
    QCOMPARE(p.journalPaths(), QStringList{QStringLiteral("b.txt")});

    // "data" is left a folder with nothing in it: a file there is added.
    recorder.updateNode(file(QStringLiteral("data"), "\x04"));
    QCOMPARE(recorder.modifications().value(QStringLiteral("data")), FileAdded);
    QVERIFY(p.root.project()->tree().find(QStringLiteral("data"))->isFile());
}

void tst_NodeRecorder::journalInTheWay_data()
{
    QTest::addColumn<bool>("link"); // a link to a file outside the game, otherwise a folder
    QTest::newRow("a folder at its name") << false;
    QTest::newRow("a link at its name to a file outside the game") << true;
}

// The journal lies in the game, where another user may put something at its
// name: what a link there leads to is neither read nor written. A journal
// that can not be written leaves the tree taking the change.
void tst_NodeRecorder::journalInTheWay()
{
    QFETCH(bool, link);
    Loaded p;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.txt"));
    // A well-formed journal line. If the link were followed, data/x.bin would turn up in the tree,
    // so its absence below shows that the link was not read.
    const QByteArray record = "data/x.bin|00ff|1|0|7|2022-02-03T04:05:06Z|2|\n";
    if (link)
        QVERIFY(writeFile(outside, record) && QFile::link(outside, p.journal()));
    else
        QVERIFY(QDir().mkpath(p.journal()));
    // Loaded has already loaded the project once, before anything stood at the journal's name.
    // Only this second load meets the folder or the link.
    QVERIFY(p.root.loadProject(p.name, QDir(p.dir.filePath(QStringLiteral("game")))));
    QVERIFY2(!p.root.project()->tree().find(QStringLiteral("data/x.bin")), "nothing read through a link");

    NodeRecorder recorder(p.root.project());
    LogCapture log;
    recorder.updateNode(file(QStringLiteral("a.bin"), "\x01"));
    QVERIFY2(p.root.project()->tree().find(QStringLiteral("a.bin")), "the tree still has it");
    QCOMPARE(recorder.modifications().value(QStringLiteral("a.bin")), FileAdded);
    QVERIFY(log.contains(QStringLiteral("Node cache not updated for a.bin"), 4));
    // The outside file must still hold exactly its one record; an update written through the link
    // would have changed it.
    if (link)
        QCOMPARE(readFile(outside), record);
}

// As after a crash once the project was saved: a new engine reads the tree
// file and the new journal, and knows both files.
void tst_NodeRecorder::recordsAfterASaveGoToANewJournal()
{
    Loaded p;
    NodeRecorder recorder(p.root.project());
    recorder.updateNode(file(QStringLiteral("early.txt"), "\x01"));
    QVERIFY(recorder.saveProject(nullptr));
    QVERIFY2(!QFileInfo::exists(p.journal()), "the save folded the journal into the tree");
    // The recorder used before the save goes on being used after it. The journal it starts now
    // holds late.txt alone, since early.txt is already in the saved tree.
    recorder.updateNode(file(QStringLiteral("late.txt"), "\x02"));
    QCOMPARE(p.journalPaths(), QStringList{QStringLiteral("late.txt")});

    // The first engine is still alive and has not saved late.txt, so the second one can know that
    // file only from the journal.
    Osmero next;
    QVERIFY(next.loadProject(p.name, QDir(p.dir.filePath(QStringLiteral("game")))));
    QVERIFY(next.project()->tree().find(QStringLiteral("early.txt")));
    QVERIFY(next.project()->tree().find(QStringLiteral("late.txt")));
}

void tst_NodeRecorder::notesOfAWorkerCountInTheirOrder()
{
    Loaded p;
    NodeRecorder recorder(p.root.project());
    // a.bin is noted as added and then as removed, so the outcome depends on the order: applied
    // the other way round, it would end up in the tree.
    std::thread worker([&recorder] {
        recorder.noteUpdate(file(QStringLiteral("a.bin"), "\x01"));
        recorder.noteRemoval(QStringLiteral("a.bin"));
        recorder.noteUpdate(file(QStringLiteral("b.bin"), "\x02"));
        recorder.noteUpdate(file(QStringLiteral("c.bin"), "\x03"));
    });
    // Joining first means the checks below do not race with the worker: what is missing from the
    // tree is missing because notes wait, not because the thread is late.
    worker.join();
    QVERIFY2(!p.root.project()->tree().find(QStringLiteral("b.bin")), "nothing counts before it is applied");
    QVERIFY(recorder.modifications().isEmpty());

    // A change made on the owning thread comes after what was noted before.
    recorder.removeNode(QStringLiteral("c.bin"));
    QVERIFY(!p.root.project()->tree().find(QStringLiteral("a.bin")));
    QVERIFY(p.root.project()->tree().find(QStringLiteral("b.bin")));
    QVERIFY2(!p.root.project()->tree().find(QStringLiteral("c.bin")), "removed after it was noted");
    QCOMPARE(recorder.modifications().value(QStringLiteral("a.bin")), FileRemoved);
    QCOMPARE(p.journalPaths(), QStringList{QStringLiteral("b.bin")});

    recorder.noteUpdate(file(QStringLiteral("d.bin"), "\x04"));
    recorder.applyNoted();
    QVERIFY(p.root.project()->tree().find(QStringLiteral("d.bin")));
    // Applying again with nothing newly noted changes nothing: the journal still lists b.bin and
    // d.bin.
    recorder.applyNoted();
    QCOMPARE(p.journalPaths(), (QStringList{QStringLiteral("b.bin"), QStringLiteral("d.bin")}));
}

void tst_NodeRecorder::earlierBuildsRecordGoesWithASave_data()
{
    QTest::addColumn<bool>("byFolder"); // kept for the folder, otherwise for the project
    QTest::newRow("kept for the project") << false;
    QTest::newRow("kept for the folder") << true;
}

// What an earlier build left in the cache for a folder whose update did not
// complete stays until the first save of the project holds it, then goes.
void tst_NodeRecorder::earlierBuildsRecordGoesWithASave()
{
    QFETCH(bool, byFolder);
    Loaded p;
    const QString game = p.root.project()->projectDirectory().absolutePath();
    QVERIFY(writeFile(game + "/.osmero/project_settings",
                      "[General]\nproject_id=" + p.name.toUtf8() + "\nneedUpdate=true\n"));
    // The record lies either directly in the project's cache directory or under folders/<MD5 of
    // the game's canonical path, in hex>. canonicalFilePath() gives an empty string for a path
    // that does not exist, so the game folder has to be there before the hash is taken.
    QString place = p.root.project()->cacheDirectory().absolutePath();
    if (byFolder)
        place += "/folders/" + QCryptographicHash::hash(QFileInfo(game).canonicalFilePath().toUtf8(),
                                                        QCryptographicHash::Md5).toHex();
    // The length is given because the content has a NUL as its second byte; without it the array
    // would end there and hold just "1".
    QVERIFY(writeFile(place + "/update_in_progress", QByteArray("1\0target=2", 10)));
    QVERIFY(writeFile(place + "/update_nodes_cache", "data/a.bin|00ff|1|0|7|2022-02-03T04:05:06Z|2|\n"));
    QVERIFY(p.root.loadProject(p.name, QDir(game)));
    QVERIFY(p.root.project()->tree().find(QStringLiteral("data/a.bin")));

    NodeRecorder recorder(p.root.project());
    // Loading the project and creating a recorder must leave the record alone, because until a
    // save nothing else on disk holds data/a.bin.
    QVERIFY(QFileInfo::exists(place + "/update_in_progress"));
    QVERIFY(recorder.saveProject(nullptr));
    QVERIFY(!QFileInfo::exists(place + "/update_in_progress"));
    QVERIFY(!QFileInfo::exists(place + "/update_nodes_cache"));
    QVERIFY2(!QFileInfo::exists(p.root.project()->cacheDirectory().filePath("folders")), "nothing left for the folder");
    // Both record files are gone by now, so a fresh load can find data/a.bin only in what
    // saveProject() wrote.
    QVERIFY(p.root.loadProject(p.name, QDir(game)));
    QVERIFY2(p.root.project()->tree().find(QStringLiteral("data/a.bin")), "the saved tree holds its record");
}

// The Q_OBJECT class is defined in this source file, so the moc output has to be included here,
// after the class.
QTEST_GUILESS_MAIN(tst_NodeRecorder)
#include "tst_NodeRecorder.moc"
