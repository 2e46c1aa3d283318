/*
 * Runs DeleteFileOperation on a fixture project and compares three things afterwards: the disk,
 * the project's tree and the recorded modifications. Success and the loss of the tree node go
 * together, so a failed removal keeps its node. The tables repeat cases with and without the
 * elevated service, and vary what stands at the file's place or which links lie on the way to it.
 * Files outside the project serve as witnesses that a removal stays inside it.
 */
#include "update/DeleteFileOperation.h"

#include "OperationFixture.h"

#include <HostilePaths.h>
#include <LogCapture.h>

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace bvo::osmero;

class tst_DeleteFileOperation : public QObject
{
    Q_OBJECT

private slots:
    void deletes_data();
    void deletes();
    void refusesHostilePaths();
    void throughSymbolicLinks_data();
    void throughSymbolicLinks();
};

void tst_DeleteFileOperation::deletes_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("disk");    // what stands at the file's place
    QTest::addColumn<QString>("onDisk");  // the node's path on disk, when it differs
    QTest::addColumn<bool>("succeeds");
    for (const bool asRoot : {false, true}) {
        // Keeps the row names distinct, as each case is added once for either value of asRoot.
        const QByteArray suffix = asRoot ? " (service)" : "";
        QTest::newRow("a file" + suffix) << asRoot << "file" << QString() << true;
        // A file that no longer exists counts as removed: the wanted state is reached, so the node
        // goes too.
        QTest::newRow("already gone" + suffix) << asRoot << "nothing" << QString() << true;
        // The node keeps the name data/old.bin while the file lies at linux/old.bin. The tree is
        // searched by the first and the disk by the second.
        QTest::newRow("at its path on disk" + suffix) << asRoot << "file" << "linux/old.bin" << true;
        QTest::newRow("a link, never its target" + suffix) << asRoot << "link" << QString() << true;
        // A directory that holds a file cannot be removed as a file, which makes this the one row
        // that fails.
        QTest::newRow("a directory with files in its place" + suffix) << asRoot << "directory" << QString() << false;
    }
}

void tst_DeleteFileOperation::deletes()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, disk);
    QFETCH(QString, onDisk);
    QFETCH(bool, succeeds);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    f.installedFile("data/old.bin", "old");
    const QString file = f.projectPath(onDisk.isEmpty() ? QStringLiteral("data/old.bin") : onDisk);
    // The installed file is taken away again so that each row can put its own kind of entry there,
    // or nothing, while the project still knows the file.
    QVERIFY(QFile::remove(f.projectPath("data/old.bin")));
    QVERIFY(writeFile(f.path("outside/target"), "not ours"));
    if (disk == "file")
        QVERIFY(writeFile(file, "old"));
    else if (disk == "link")
        QVERIFY(QFile::link(f.path("outside/target"), file));
    else if (disk == "directory")
        QVERIFY(writeFile(file + "/inside", "keep"));

    // The message names the node's path even when onDisk differs, so both forms log "Removing
    // data/old.bin".
    DeleteFileOperation op(f.api(), "data/old.bin", onDisk);
    QCOMPARE(op.toString(), QStringLiteral("Removing data/old.bin"));
    LogCapture log;
    op.run();

    QCOMPARE(op.success(), succeeds);
    // A removal that fails says why, with the system's words.
    if (succeeds)
        QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    else
        QCOMPARE(f.root.lastError().message(),
                 QStringLiteral("Can't remove %1: %1: ").arg(file) + QString::fromLocal8Bit(std::strerror(ENOTEMPTY)));
    // The node disappears and the modification is recorded only on success. A node dropped after a
    // failed removal would leave a file on disk that the project no longer knows.
    QCOMPARE(f.project()->tree().find("data/old.bin") == nullptr, succeeds);
    QCOMPARE(f.process->modifications().contains("data/old.bin"), succeeds);
    if (succeeds)
        QVERIFY(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink());
    else
        QCOMPARE(readFile(file + "/inside"), QByteArray("keep"));
    QCOMPARE(readFile(f.path("outside/target")), QByteArray("not ours"));
    // The row with nothing on disk is left out, since the test does not demand elevation when
    // there is no file to remove.
    if (asRoot && disk != "nothing")
        QVERIFY2(f.manager()->isElevated(), "the removal went through the service");
}

void tst_DeleteFileOperation::refusesHostilePaths()
{
    OperationFixture f;
    QVERIFY(f.loaded);
    QVERIFY(writeFile(f.path("victim"), "keep"));
    for (const HostilePath& row : hostilePaths()) {
        if (ProjectNode::isConfinedPath(row.path))
            continue; // the designed node beside the project
        // The hostile text is given both as the node's path and as the path on disk, so neither
        // argument offers a way round the check.
        DeleteFileOperation op(f.api(), row.path, row.path);
        op.run();
        QVERIFY2(!op.success(), row.what);
        // The path is refused as bad remote data, and the message ends with the text of the very
        // rule it breaks, so a refusal for some other reason fails the test.
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::InvalidRemoteData));
        QVERIFY2(f.root.lastError().message().endsWith(bvo::PathGate::ruleText(row.rule)), row.what);
    }
    // Here the path on disk is left to its default, which leaves the node's path alone to be
    // refused.
    DeleteFileOperation up(f.api(), "../../victim");
    up.run();
    QVERIFY(!up.success());
    QCOMPARE(readFile(f.path("victim")), QByteArray("keep"));
}

void tst_DeleteFileOperation::throughSymbolicLinks_data()
{
    OperationFixture::addLinkedRows();
}

// A file below a link that leads out is never removed: the operation fails
// naming the link and keeps the node. A link at the file's own place goes,
// never its target.
void tst_DeleteFileOperation::throughSymbolicLinks()
{
    QFETCH(bool, asRoot);
    QFETCH(int, row);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    const LinkedDirectory links(f.projectPath());
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = OperationFixture::linkedRow(row);
    // refused() is asked only for rows from zero up, the ones it has an answer for; the unnamed
    // file beside the project is refused by a rule of its own.
    const bool refused = row == OperationFixture::BesideUnnamed || (row >= 0 && LinkedDirectory::refused(r, false));
    QVERIFY(f.recordedFile(r.path, row < 0 || !refused, "old"));
    // Taken before the operation runs and compared at the end, for refused and permitted rows
    // alike.
    const QMap<QString, QByteArray> outside = links.outsideContent();
    if (row == OperationFixture::BesideNamed)
        f.takeTrees();

    DeleteFileOperation op(f.api(), r.path, QString());
    op.run();

    const QString message = f.root.lastError().message();
    QCOMPARE(op.success(), !refused);
    QCOMPARE(f.project()->tree().find(r.path) == nullptr, !refused);
    const QString beside = f.path("beside.txt");
    if (row == OperationFixture::BesideNamed) {
        QVERIFY2(!f.root.hasError(), qPrintable(message));
        QVERIFY(!QFileInfo::exists(beside));
    } else if (row == OperationFixture::BesideUnnamed) {
        // The expected text has two parts, the operation's own prefix and the service's refusal
        // for this exact path.
        QVERIFY2(message.startsWith(QStringLiteral("Can't remove %1: ").arg(beside) + f.serviceRefusal(beside)),
                 qPrintable(message));
        QCOMPARE(readFile(beside), QByteArray("old"));
    } else if (refused) {
        // A write error, not bad remote data: the path's text is acceptable and only the links
        // found on disk stand in the way.
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::WriteError));
        QVERIFY2(message.contains(links.expectedReason(r)), qPrintable(message));
    } else {
        QVERIFY2(!f.root.hasError(), qPrintable(message));
        // As a dangling link does not count as existing, the link itself is checked for
        // separately.
        const QFileInfo gone(links.projectPath(r.path));
        QVERIFY(!gone.exists() && !gone.isSymLink());
        // A neighbour inside the project survives, so no more than the named file was removed.
        QCOMPARE(readFile(links.projectPath("inside/kept.txt")), QByteArray("kept"));
    }
    QCOMPARE(links.outsideContent(), outside);
}

QTEST_GUILESS_MAIN(tst_DeleteFileOperation)
#include "moc_OperationFixture.cpp"
#include "tst_DeleteFileOperation.moc"
