/*
 * Runs one AddFileOperation at a time against a real project folder and checks what it leaves
 * behind: the file on disk, the project tree, the recorded modifications, the caches, the progress
 * and the log. The usual path is to put content in the cache, build the operation for a target
 * node, run it and compare. A success moves the content out of the cache into the project; a
 * failure must leave both the cached file and what stood at the target as they were. Many rows run
 * twice, directly and through the service.
 */
#include "update/AddFileOperation.h"

#include "OperationFixture.h"

#include <HostilePaths.h>
#include <LogCapture.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

// The operation a run makes for `node`: its input given as the queue gives
// it, the node taking version 2.
AddFileOperation addition(InternalUpdateApi* api, const NextVersionNode& node)
{
    // The tests cache the content under "data/tool" even when the node has another path on disk,
    // so the input and the place of installation can differ.
    return AddFileOperation(api, node, FileSignature(node.path(), node.hash()), bvo::VersionNumber("2"));
}

} // namespace

// Qt Test calls each slot once per row of the slot with the same name and "_data". Each call
// builds its own OperationFixture, so no row sees the files or errors of another.
class tst_AddFileOperation : public QObject
{
    Q_OBJECT

private slots:
    void installs_data();
    void installs();
    void alreadyInPlaceIsNotMoved();
    void failures_data();
    void failures();
    void replacesAFolderThatHoldsNoFile_data();
    void replacesAFolderThatHoldsNoFile();
    void refusesHostilePathsOnDisk();
    void throughSymbolicLinks_data();
    void throughSymbolicLinks();
};

// Five cases, each once directly and once through the service, make ten rows. An empty `existing`
// means that no file is installed beforehand, and an empty `onDisk` that the file goes to its tree
// path.
void tst_AddFileOperation::installs_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("delayed");
    QTest::addColumn<int>("flags");
    for (const bool asRoot : {false, true}) {
        const QByteArray suffix = asRoot ? " (service)" : "";
        QTest::newRow("new file" + suffix) << asRoot << QString() << QByteArray() << false << 0;
        QTest::newRow("replaces the installed file" + suffix)
            << asRoot << QString() << QByteArray("old") << false << 0;
        QTest::newRow("old file kept aside" + suffix) << asRoot << QString() << QByteArray("old") << true << 0;
        QTest::newRow("at its path on disk" + suffix) << asRoot << "linux/tool" << QByteArray() << false << 0;
        QTest::newRow("executable" + suffix)
            << asRoot << QString() << QByteArray("old") << false << int(_ProjectNodeBase::FileIsExecutable);
    }
}

void tst_AddFileOperation::installs()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, onDisk);
    QFETCH(QByteArray, existing);
    QFETCH(bool, delayed);
    QFETCH(int, flags);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    // With `onDisk` set to "linux/tool" the file, its tree node and its modification entry are all
    // expected there, while the operation still calls itself "Add data/tool".
    const QString installedAt = onDisk.isEmpty() ? QStringLiteral("data/tool") : onDisk;
    if (!existing.isEmpty())
        f.installedFile(installedAt, existing);
    // Both steps are needed before the run: with the option set but no removal started, the
    // operation fails, as the "no remover" row of failures() shows.
    if (delayed) {
        f.root.set("DELAYED_FILES_DELETION", true);
        f.run.startDelayedRemoval();
    }
    const FileSignature cached = f.cache("data/tool", "new content");
    // Asked for before the run, because the caches no longer know the file afterwards.
    const QString cachedPath = f.process->resources()->absolutePath(cached);
    AddFileOperation op =
        addition(f.api(), *f.targetFile("data/tool", "new content", _ProjectNodeBase::FileAttributes(flags), onDisk));
    QCOMPARE(op.toString(), QStringLiteral("Add data/tool"));
    LogCapture log;
    op.run();

    QVERIFY(op.success());
    // Progress counts 10 units for the operation, not bytes: the content is 11 bytes long.
    QCOMPARE(op.progress().currentUnits, quint64(10));
    QCOMPARE(readFile(f.projectPath(installedAt)), QByteArray("new content"));
    QVERIFY2(!QFile::exists(cachedPath), "the cached file was moved, not copied");
    QVERIFY2(!f.api()->isInCache(cached), "the caches forget it");
    // The move is logged at level 1 through the service and must not be logged that way when done
    // directly, so this also tells which route was taken.
    QCOMPARE(log.contains("Move " + cachedPath + " -> " + f.projectPath(installedAt), 1), asRoot);
    // Compared both ways: the executable row must have the owner's bit, and the others must not
    // have it.
    QCOMPARE(QFileInfo(f.projectPath(installedAt)).permissions().testFlag(QFile::ExeOwner),
             flags == _ProjectNodeBase::FileIsExecutable);

    // The name given to the file put aside is left open; only the number of files and the old
    // content count. Without delayed removal the folder must hold no file.
    const QDir aside(f.projectPath(".osmero/to_remove"));
    const QStringList moved = aside.entryList(QDir::Files);
    QCOMPARE(moved.size(), delayed ? 1 : 0);
    if (delayed)
        QCOMPARE(readFile(aside.filePath(moved.first())), existing);

    const ProjectNode* node = f.project()->tree().find(installedAt);
    QVERIFY(node && node->isFile());
    QCOMPARE(node->hash(), OperationFixture::md5("new content"));
    QCOMPARE(node->size(), quint32(11));
    QCOMPARE(node->version(), bvo::VersionNumber("2"));
    QCOMPARE(node->componentName(), QByteArray("base"));
    QCOMPARE(int(node->flags()), flags);
    // The tree must record the date of the file as it lies on disk after the move, or the node
    // would not match its own file.
    QCOMPARE(node->modificationDate(), QFileInfo(f.projectPath(installedAt)).lastModified());
    // The default of -1 keeps a path missing from the map from passing for one of the real
    // modification types.
    QCOMPARE(int(f.process->modifications().value(installedAt, ModificationType(-1))),
             int(existing.isEmpty() ? FileAdded : FileModified));
    QVERIFY(!f.root.hasError());
}

// Here the cached file and the target are one and the same, since the lazy cache answers with the
// project's own file. Moving or clearing the target first would lose the only copy. The operation
// still has to set the executable bit, update the version in the tree and drop the cache entry.
void tst_AddFileOperation::alreadyInPlaceIsNotMoved()
{
    OperationFixture f;
    QVERIFY(f.loaded);
    f.installedFile("data/tool", "same");
    const FileSignature signature("data/tool", OperationFixture::md5("same"));
    f.process->resources()->createLazyCache(QDir(f.projectPath()), {FileSignatureSized(signature, 4)});
    // Makes sure of the premise: if the cache answered with another path, the test would pass
    // without trying the case.
    QCOMPARE(f.process->resources()->absolutePath(signature), f.projectPath("data/tool"));
    AddFileOperation op = addition(f.api(), *f.targetFile("data/tool", "same", _ProjectNodeBase::FileIsExecutable));
    op.run();
    QVERIFY(op.success());
    QCOMPARE(readFile(f.projectPath("data/tool")), QByteArray("same"));
    QVERIFY(!f.api()->isInCache(signature));
    QVERIFY(QFileInfo(f.projectPath("data/tool")).permissions().testFlag(QFile::ExeOwner));
    QCOMPARE(f.project()->tree().find("data/tool")->version(), bvo::VersionNumber("2"));
}

// An `error` of 0 means that the operation fails without setting an error on the project root. A
// "%1" in `message` stands for the full path of the target, known only once the fixture exists.
void tst_AddFileOperation::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("not in any cache") << "uncached" << 0 << "";
    QTest::newRow("a directory in the way") << "directory" << int(OsmeroError::WriteError) << "Can't write %1 to disk";
    QTest::newRow("old file cannot be put aside") << "no remover" << 0 << "";
    QTest::newRow("path on disk leaves the project")
        << "escape" << int(OsmeroError::InvalidRemoteData) << "Refusing the file path \"../../escaped\"";
}

// Whatever the cause, a failed addition reports no progress and no modification, and the content
// stays in the cache for another try.
void tst_AddFileOperation::failures()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, message);
    OperationFixture f;
    QVERIFY(f.loaded);
    const QString onDisk = kind == "escape" ? QStringLiteral("../../escaped") : QString();
    // The folder holds a file, so it may not be cleared away to make room; an empty one would be,
    // see replacesAFolderThatHoldsNoFile().
    if (kind == "directory")
        QVERIFY(writeFile(f.projectPath("data/tool/inside"), "keep"));
    // The option asks for the old file to be kept, but startDelayedRemoval() is not called. The
    // operation must then fail rather than overwrite the old file.
    if (kind == "no remover") {
        f.installedFile("data/tool", "old");
        f.root.set("DELAYED_FILES_DELETION", true);
    }
    QString cachedPath;
    // Left empty in the "uncached" row, which skips the check of the cached file further down.
    if (kind != "uncached")
        cachedPath = f.process->resources()->absolutePath(f.cache("data/tool", "new"));
    AddFileOperation op = addition(f.api(), *f.targetFile("data/tool", "new", {}, onDisk));
    LogCapture log;
    op.run();

    QVERIFY(!op.success());
    QVERIFY(log.contains("Operation failed", 6));
    QCOMPARE(int(f.root.lastError()), error);
    // Only the start is compared, as the system's reason may follow the path.
    if (!message.isEmpty())
        QVERIFY2(f.root.lastError().message().startsWith(
                     message.contains("%1") ? message.arg(f.projectPath("data/tool")) : message),
                 qPrintable(f.root.lastError().message()));
    QCOMPARE(op.progress().currentUnits, quint64(0));
    QCOMPARE(op.progress().totalUnits, quint64(10));
    if (!cachedPath.isEmpty())
        QCOMPARE(readFile(cachedPath), QByteArray("new"));
    QVERIFY(f.process->modifications().isEmpty());
    if (kind == "directory")
        QCOMPARE(readFile(f.projectPath("data/tool/inside")), QByteArray("keep"));
    if (kind == "no remover")
        QCOMPARE(readFile(f.projectPath("data/tool")), QByteArray("old"));
    QVERIFY(!QFile::exists(f.path("escaped")));
}

// Four shapes of folder, each directly and through the service. In the rows with `kept` set, the
// file or link lies inside "a" or "a/b", so a look at the top level alone would take the folder
// for empty.
void tst_AddFileOperation::replacesAFolderThatHoldsNoFile_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QStringList>("folders"); // below the folder "data/tool"
    QTest::addColumn<QString>("kept");        // a file or a link below it, which keeps it
    for (const bool asRoot : {false, true}) {
        const QByteArray suffix = asRoot ? " (service)" : "";
        QTest::newRow("an empty folder" + suffix) << asRoot << QStringList() << QString();
        QTest::newRow("empty folders 3 deep" + suffix) << asRoot << QStringList{"a/b/c", "d"} << QString();
        QTest::newRow("a file deep in empty folders" + suffix) << asRoot << QStringList{"a/b/c", "d"} << "a/b/keep";
        QTest::newRow("a link" + suffix) << asRoot << QStringList{"a/b/c"} << "a/link";
    }
}

// A folder where the file goes that holds no file at any depth, whichever
// version or run emptied it, goes before the file is put in place. One that
// holds a file or a link (come since the plan looked) fails the operation
// with the reason; the file or link stays, and so does the cached file.
void tst_AddFileOperation::replacesAFolderThatHoldsNoFile()
{
    QFETCH(bool, asRoot);
    QFETCH(QStringList, folders);
    QFETCH(QString, kept);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    const QString folder = f.projectPath("data/tool");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& below : folders)
        QVERIFY(QDir().mkpath(folder + "/" + below));
    // The target of the link row. It lies outside the project and must survive in each row:
    // clearing folders may not follow a link.
    QVERIFY(writeFile(f.path("outside"), "not ours"));
    if (kept.endsWith("link"))
        QVERIFY(QFile::link(f.path("outside"), folder + "/" + kept));
    else if (!kept.isEmpty())
        QVERIFY(writeFile(folder + "/" + kept, "keep"));
    const QString cachedPath = f.process->resources()->absolutePath(f.cache("data/tool", "new"));
    AddFileOperation op = addition(f.api(), *f.targetFile("data/tool", "new"));
    op.run();

    QCOMPARE(op.success(), kept.isEmpty());
    QCOMPARE(readFile(f.path("outside")), QByteArray("not ours"));
    if (kept.isEmpty()) {
        QCOMPARE(readFile(folder), QByteArray("new"));
        QCOMPARE(f.project()->tree().find("data/tool")->hash(), OperationFixture::md5("new"));
        return;
    }
    QVERIFY2(f.root.lastError().message().startsWith("Can't write " + folder + " to disk: "),
             qPrintable(f.root.lastError().message()));
    // The first half holds for the link row and the second for the file row. Reading through the
    // link would give "not ours", so the content alone could not serve for both.
    QVERIFY(QFileInfo(folder + "/" + kept).isSymLink() || readFile(folder + "/" + kept) == "keep");
    QCOMPARE(readFile(cachedPath), QByteArray("new"));
}

void tst_AddFileOperation::refusesHostilePathsOnDisk()
{
    OperationFixture f;
    QVERIFY(f.loaded);
    // Cached once for all the paths: a refusal must not use it up, which the last check confirms.
    f.cache("data/tool", "new");
    for (const HostilePath& row : hostilePaths()) {
        // The designed node beside the project is a way up; no path on
        // disk means the tree path.
        if (ProjectNode::isConfinedPath(row.path))
            continue;
        AddFileOperation op = addition(f.api(), *f.targetFile("data/tool", "new", {}, row.path));
        op.run();
        QVERIFY2(!op.success(), row.what);
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::InvalidRemoteData));
        // The message must end with the text of the very rule that the path breaks, so a refusal
        // for another reason does not pass.
        QVERIFY2(f.root.lastError().message().endsWith(bvo::PathGate::ruleText(row.rule)), row.what);
    }
    QVERIFY2(f.api()->isInCache(FileSignature("data/tool", OperationFixture::md5("new"))), "nothing was moved");
}

void tst_AddFileOperation::throughSymbolicLinks_data()
{
    OperationFixture::addLinkedRows();
}

// A file is installed through a link that stays in the project; through
// one that leads out it fails, naming the link, and nothing outside
// changes. The service, which checks for itself, has the last word.
void tst_AddFileOperation::throughSymbolicLinks()
{
    QFETCH(bool, asRoot);
    QFETCH(int, row);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    const LinkedDirectory links(f.projectPath());
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = OperationFixture::linkedRow(row);
    // Taken before the run and compared at the end in each row, whether the operation succeeds or
    // fails.
    const QMap<QString, QByteArray> outside = links.outsideContent();
    const FileSignature cached = f.cache("data/tool", "new content");
    const QString cachedPath = f.process->resources()->absolutePath(cached);
    AddFileOperation op = addition(f.api(), *f.targetFile("data/tool", "new content", {}, r.path));
    // In this function, only the BesideNamed row takes this step. With it the service writes
    // "beside.txt" next to the project; the BesideUnnamed row goes without and is refused by the
    // service.
    if (row == OperationFixture::BesideNamed)
        f.takeTrees();
    op.run();

    const QString message = f.root.lastError().message();
    const QString beside = f.path("beside.txt");
    if (row == OperationFixture::BesideNamed) {
        QVERIFY2(op.success(), qPrintable(message));
        QCOMPARE(readFile(beside), QByteArray("new content"));
    } else if (row == OperationFixture::BesideUnnamed) {
        QVERIFY(!op.success());
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::WriteError));
        QVERIFY2(message.startsWith(QStringLiteral("Can't write %1 to disk: ").arg(beside) + f.serviceRefusal(beside)),
                 qPrintable(message));
        QVERIFY(!QFileInfo::exists(beside));
    } else if (LinkedDirectory::refused(r, true)) {
        QVERIFY(!op.success());
        // A path that leads out through a link is a WriteError, although the message opens like
        // the one for a hostile path, which gives InvalidRemoteData. The path text itself is valid
        // here; it is the disk that makes it leave the project.
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::WriteError));
        QVERIFY2(message.startsWith(QStringLiteral("Refusing the file path \"%1\": ").arg(r.path)), qPrintable(message));
        QVERIFY2(message.contains(links.expectedReason(r)), qPrintable(message));
    } else {
        QVERIFY2(op.success(), qPrintable(message));
        QCOMPARE(readFile(links.projectPath(r.path)), QByteArray("new content"));
        // The file next to the new one, reached through the same kind of link, must not be
        // touched.
        QCOMPARE(readFile(links.projectPath("inside/kept.txt")), QByteArray("kept"));
        QCOMPARE(f.project()->tree().find(r.path)->hash(), OperationFixture::md5("new content"));
    }
    if (!op.success()) {
        QCOMPARE(readFile(cachedPath), QByteArray("new content"));
        QVERIFY(f.process->modifications().isEmpty());
    }
    QCOMPARE(links.outsideContent(), outside);
}

QTEST_GUILESS_MAIN(tst_AddFileOperation)
#include "moc_OperationFixture.cpp"
#include "tst_AddFileOperation.moc"
