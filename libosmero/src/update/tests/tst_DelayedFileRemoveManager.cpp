/*
 * Drives DelayedFileRemoveManager on real files in a temporary directory, first alone and then as
 * the remover that an EngineRun makes for a loaded project. removeLater() moves a file into a
 * to_remove directory under a new numeric name, and clean() deletes that directory with what is in
 * it. A refused move leaves the file where it was. A run has no remover until
 * startDelayedRemoval() is called with a project loaded, and that call also clears what an earlier
 * run left behind. init() and cleanup() frame each test with a fresh directory and their own
 * TMPDIR.
 */
#include "update/DelayedFileRemoveManager.h"

#include "EngineRun.h"

#include <LogCapture.h>
#include <TestFiles.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QtConcurrent>
#include <QtTest>

#include <functional>
#include <memory>

using namespace bvo::osmero;

// The host's provider, asked on the root's thread while a worker waits for
// it; `whileAsked` runs right then. It hands out no manager.
class WaitingProvider : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    // Must be set before the provider can be asked, since calling an empty std::function throws.
    std::function<void()> whileAsked;
    int calls = 0;
    // The reference is left as the caller passed it, so the caller keeps the value it started
    // with.
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*&)
    {
        ++calls;
        whileAsked();
    }
};

class tst_DelayedFileRemoveManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void movesFilesUnderFreshNames();
    void refusedMoveKeepsTheFile_data();
    void refusedMoveKeepsTheFile();
    void clean_data();
    void clean();
    void runRemoverLivesInTheProject();
    void nextRunWhileAnOperationMovesAFile();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    // TMPDIR as it was before init() changed it; cleanup() puts it back.
    QByteArray m_oldTmp;
};

void tst_DelayedFileRemoveManager::init()
{
    // Made before TMPDIR is changed, because QTemporaryDir takes its place from that variable and
    // the new value points inside this very directory.
    m_dir.reset(new QTemporaryDir);
    // The project's per-user cache goes below the temporary directory.
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
    QVERIFY(QDir().mkpath(m_dir->filePath("tmp")));
}

void tst_DelayedFileRemoveManager::cleanup()
{
    // The environment is restored first, so that TMPDIR never names a directory that has just been
    // deleted.
    qputenv("TMPDIR", m_oldTmp);
    m_dir.reset();
}

void tst_DelayedFileRemoveManager::movesFilesUnderFreshNames()
{
    Osmero root;
    // The remover gets its directory with a trailing slash and does not need it to exist: nothing
    // here creates to_remove before the first move.
    DelayedFileRemoveManager remover(root.api(), m_dir->filePath("game/.osmero/to_remove/"));
    QStringList contents;
    for (int i = 0; i < 5; ++i) {
        const QString path = m_dir->filePath(QString("game/file%1").arg(i));
        QVERIFY(writeFile(path, QByteArray::number(i)));
        // Owner may write, group and others may only read. The check on the moved file below means
        // something only because those two write bits start out clear.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(remover.removeLater(path, false));
        QVERIFY(!QFile::exists(path));
        contents << QString::number(i);
    }
    const QDir moved(m_dir->filePath("game/.osmero/to_remove"));
    const QFileInfoList entries = moved.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Five entries for five files show that no move reused a name and overwrote an earlier file.
    QCOMPARE(entries.size(), 5);
    QStringList found;
    for (const QFileInfo& entry : entries) {
        bool decimal = false;
        // The new name must parse as an unsigned decimal number, so neither the old name nor an
        // extension survives the move.
        entry.fileName().toUInt(&decimal);
        QVERIFY2(decimal, qPrintable(entry.fileName()));
        QVERIFY2(!(entry.permissions() & (QFile::WriteGroup | QFile::WriteOther)), "no write access is added");
        found << QString::fromLatin1(readFile(entry.filePath()));
    }
    // The listing follows the new names, which need not follow the order of the moves. Sorting the
    // contents gives "0" to "4" again, the order in which they were written.
    found.sort();
    QCOMPARE(found, contents);
}

void tst_DelayedFileRemoveManager::refusedMoveKeepsTheFile_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("allowElevation");
    QTest::newRow("directory cannot be made") << true << false;
    // Elevation is allowed here but the root has no provider, so the second attempt has nobody to
    // turn to and the move still fails.
    QTest::newRow("directory cannot be made, no service either") << true << true;
    QTest::newRow("nothing to move") << false << false;
}

void tst_DelayedFileRemoveManager::refusedMoveKeepsTheFile()
{
    QFETCH(bool, sourceExists);
    QFETCH(bool, allowElevation);
    Osmero root;
    // A plain file where the directory should be: no one can create it.
    QVERIFY(writeFile(m_dir->filePath("game/.osmero/to_remove"), "in the way"));
    // Two causes of failure are staged. With a source, the target directory is blocked by the
    // plain file; without one, a usable directory stands ready and only the source is missing.
    const QString path = m_dir->filePath(sourceExists ? "game/old.bin" : "game/missing.bin");
    if (sourceExists)
        QVERIFY(writeFile(path, "old content"));
    else
        QVERIFY(QDir().mkpath(m_dir->filePath("game/.osmero/to_remove.d")));
    // The missing source gets to_remove.d, since to_remove is taken by the plain file in both
    // cases and would fail the move for the wrong reason.
    DelayedFileRemoveManager remover(
        root.api(), m_dir->filePath(sourceExists ? "game/.osmero/to_remove/" : "game/.osmero/to_remove.d/"));
    LogCapture log;
    QVERIFY(!remover.removeLater(path, allowElevation));
    if (sourceExists)
        QCOMPARE(readFile(path), QByteArray("old content"));
    QCOMPARE(readFile(m_dir->filePath("game/.osmero/to_remove")), QByteArray("in the way"));
    // The message has to appear exactly when elevation was allowed: a plain refusal with elevation
    // off must not even look for a manager.
    QCOMPARE(log.contains("No elevation manager set", 6), allowElevation);
}

void tst_DelayedFileRemoveManager::clean_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("no directory") << "";
    QTest::newRow("files and folders") << "tree";
    QTest::newRow("a link to a directory elsewhere") << "link";
}

void tst_DelayedFileRemoveManager::clean()
{
    QFETCH(QString, layout);
    Osmero root;
    const QString directory = m_dir->filePath("game/.osmero/to_remove");
    // A witness outside the directory. In the link row it lies behind the link, so a removal that
    // followed the link would delete it.
    QVERIFY(writeFile(m_dir->filePath("elsewhere/keep.txt"), "keep"));
    QVERIFY(QDir().mkpath(m_dir->filePath("game/.osmero")));
    if (layout == "tree") {
        QVERIFY(writeFile(directory + "/123", "a"));
        QVERIFY(writeFile(directory + "/sub/456", "b"));
    } else if (layout == "link") {
        QVERIFY(QFile::link(m_dir->filePath("elsewhere"), directory));
    }
    // The trailing slash matters in the link row: the system resolves "to_remove/" to the linked
    // directory, while the link itself is what has to go.
    DelayedFileRemoveManager remover(root.api(), directory + "/");
    QVERIFY(remover.clean());
    // exists() follows links and is false for a link whose target is gone, so a link left behind
    // needs the second check.
    QVERIFY(!QFileInfo::exists(directory) && !QFileInfo(directory).isSymLink());
    QVERIFY2(QFile::exists(m_dir->filePath("game/.osmero")), "only the directory goes");
    QCOMPARE(readFile(m_dir->filePath("elsewhere/keep.txt")), QByteArray("keep"));
}

void tst_DelayedFileRemoveManager::runRemoverLivesInTheProject()
{
    Osmero root;
    EngineRun run(&root, false);
    QVERIFY(writeFile(m_dir->filePath("game/data.bin"), "v1"));
    // Before startDelayedRemoval() a request is refused and the file stays in place; it is not
    // queued for later.
    QVERIFY2(!run.removeFileLater(m_dir->filePath("game/data.bin"), false), "the run has made no remover yet");
    QVERIFY2(!root.api().removeFileLater(m_dir->filePath("game/data.bin"), false), "the root's handle has none");
    QCOMPARE(readFile(m_dir->filePath("game/data.bin")), QByteArray("v1"));

    run.startDelayedRemoval();
    // Starting without a project is allowed but makes no remover, so the call has to be repeated
    // once a project is loaded.
    QVERIFY2(!run.removeFileLater(m_dir->filePath("game/data.bin"), false), "no project, no remover");

    QVERIFY(root.loadProject("game", QDir(m_dir->filePath("game"))));
    QVERIFY(writeFile(m_dir->filePath("game/.osmero/to_remove/99"), "left by the last run"));
    // This second start makes the remover and cleans at once: the leftover "99" disappears
    // together with its directory.
    run.startDelayedRemoval();
    QVERIFY(!QFileInfo::exists(m_dir->filePath("game/.osmero/to_remove")));
    // The run's handle reaches the run's remover, unlike the root's own handle above. The
    // directory deleted a moment ago is made again by this move.
    QVERIFY(run.api().removeFileLater(m_dir->filePath("game/data.bin"), false));
    QVERIFY(!QFile::exists(m_dir->filePath("game/data.bin")));
    const QStringList moved = QDir(m_dir->filePath("game/.osmero/to_remove")).entryList(QDir::Files);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(readFile(m_dir->filePath("game/.osmero/to_remove/") + moved.first()), QByteArray("v1"));
}

// An operation that outlived its run's interruption may still move a file
// away while the next run starts: it uses its own run's remover, and the
// next run's remover takes the later files.
void tst_DelayedFileRemoveManager::nextRunWhileAnOperationMovesAFile()
{
    Osmero root;
    QVERIFY(root.loadProject("game", QDir(m_dir->filePath("game"))));
    EngineRun last(&root, false);
    last.startDelayedRemoval();
    // Taken while only the first run exists, so the worker's request belongs to that run even
    // after the next one has started.
    const OsmeroApi operation = last.api();
    // The plain move of a missing file fails: the remover then asks the root
    // for the elevated operations, and the next run starts right then.
    std::unique_ptr<EngineRun> next;
    WaitingProvider provider;
    // Starts the second run in the middle of the first run's removal. Both captures are references
    // to locals declared before the provider, so they outlive it.
    provider.whileAsked = [&root, &next] {
        next.reset(new EngineRun(&root, false));
        next->startDelayedRemoval();
    };
    root.setElevatedOperationsManagerProvider(&provider);
    const QString missing = m_dir->filePath("game/missing.bin");
    QFuture<bool> moved = QtConcurrent::run([&operation, missing] { return operation.removeFileLater(missing, true); });
    // Waits with the event loop running. The worker blocks until this thread has answered the
    // provider call, so a plain blocking wait here would never end.
    QTRY_VERIFY(moved.isFinished());
    QVERIFY2(!moved.result(), "nothing was there to move");
    // One request leads to one question. A second one would replace the new run while it is in
    // use.
    QCOMPARE(provider.calls, 1);
    QVERIFY(next);

    QVERIFY(writeFile(m_dir->filePath("game/data.bin"), "v1"));
    // The new run's remover has to work although it was made while the old one was busy. Only this
    // file ends up in the directory, as the missing one never moved.
    QVERIFY(next->removeFileLater(m_dir->filePath("game/data.bin"), false));
    QCOMPARE(QDir(m_dir->filePath("game/.osmero/to_remove")).entryList(QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(tst_DelayedFileRemoveManager)
#include "tst_DelayedFileRemoveManager.moc"
