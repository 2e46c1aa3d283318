/*
 * Runs BackupProjectOperation on a small project and checks both sides: what the back-up directory
 * holds afterwards, and that the project is unchanged. A marker file ties the cases together. A
 * finished back-up contains it, a directory with it may be replaced, and a directory with files
 * but no marker is refused. Failures are read from the log at level 5.
 */
#include "update/BackupProjectOperation.h"

#include "OperationFixture.h"

#include <LogCapture.h>

#include <QtTest>

#include <sys/stat.h>

using namespace bvo::osmero;

class tst_BackupProjectOperation : public QObject
{
    Q_OBJECT

private slots:
    void backsUp_data();
    void backsUp();
    void projectItselfIsAlreadyBackedUp_data();
    void projectItselfIsAlreadyBackedUp();
    void refusesUnsafeDirectories_data();
    void refusesUnsafeDirectories();
    void fifoInTheProjectFailsNamed_data();
    void fifoInTheProjectFailsNamed();
};

void tst_BackupProjectOperation::backsUp_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("before"); // what the back-up directory holds
    for (const bool asRoot : {false, true}) {
        const QByteArray suffix = asRoot ? " (service)" : "";
        QTest::newRow("new, with missing parents" + suffix) << asRoot << "nothing";
        QTest::newRow("empty directory" + suffix) << asRoot << "empty";
        QTest::newRow("earlier back-up replaced" + suffix) << asRoot << "backup";
    }
}

void tst_BackupProjectOperation::backsUp()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, before);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    f.installedFile("data/a.bin", "a");
    f.installedFile("b.txt", "b");
    // Neither "backups" nor "deep" exists in the "nothing" row, so the operation has to create the
    // parents too.
    const QString backup = f.path("backups/deep/game");
    if (before == "empty")
        QVERIFY(QDir().mkpath(backup));
    if (before == "backup") {
        // The marker is what lets the operation replace this directory. Without it the files would
        // count as someone else's, as in the "docs" row of refusesUnsafeDirectories().
        QVERIFY(writeFile(backup + "/" + BackupProjectOperation::markerName(), "earlier"));
        QVERIFY(writeFile(backup + "/stale.txt", "only in the old back-up"));
    }
    // As the host names it: the service may then act there.
    f.root.set("BACKUP_DIRECTORY", backup);
    BackupProjectOperation op(f.api(), backup);
    QCOMPARE(op.toString(), "Backup project in directory " + backup);
    LogCapture log;
    op.run();

    QVERIFY(op.success());
    QCOMPARE(readFile(backup + "/data/a.bin"), QByteArray("a"));
    QCOMPARE(readFile(backup + "/b.txt"), QByteArray("b"));
    // The new back-up needs its own marker, or the next one could not replace it.
    QVERIFY(QFileInfo(backup + "/" + BackupProjectOperation::markerName()).isFile());
    QVERIFY2(!QFile::exists(backup + "/stale.txt"), "the old back-up is replaced, not merged");
    QCOMPARE(readFile(f.projectPath("data/a.bin")), QByteArray("a"));
    QVERIFY(!log.contains("Backup failed"));
    // Shows that the service rows did go through the service instead of passing by the direct
    // route.
    if (asRoot)
        QVERIFY(f.manager()->isElevated());
}

// Four spellings of the project's own folder. Comparing the path as text would miss all but the
// first, and the project would then be copied onto itself.
void tst_BackupProjectOperation::projectItselfIsAlreadyBackedUp_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("same path") << "game";
    QTest::newRow("trailing slash") << "game/";
    QTest::newRow("through a link") << "link";
    QTest::newRow("with a dot") << "./game";
}

void tst_BackupProjectOperation::projectItselfIsAlreadyBackedUp()
{
    QFETCH(QString, spelling);
    OperationFixture f;
    QVERIFY(f.loaded);
    f.installedFile("a.bin", "a");
    QVERIFY(QFile::link(f.projectPath(), f.path("link")));
    BackupProjectOperation op(f.api(), f.path(spelling));
    LogCapture log;
    op.run();
    QVERIFY(op.success());
    QVERIFY(log.contains("Already backed up", 3));
    // Neither a marker nor a copy may appear in the project when there is nothing to do.
    QCOMPARE(QDir(f.projectPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{".osmero", "a.bin"}));
}

// The empty `directory` is the fixture's own folder, which contains "game" and so the project. The
// "link/backup" row needs the link resolved, although "backup" itself does not exist yet.
void tst_BackupProjectOperation::refusesUnsafeDirectories_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("reason");
    QTest::newRow("inside the project") << "game/backup" << "lies inside the project";
    QTest::newRow("inside the project through a link") << "link/backup" << "lies inside the project";
    QTest::newRow("holding the project") << "" << "holds the project";
    QTest::newRow("a directory of someone else's") << "docs" << "holds files that no back-up made";
    QTest::newRow("a file") << "docs/readme" << "something else than a directory";
    QTest::newRow("a link to a directory") << "docs-link" << "is a symbolic link";
    QTest::newRow("relative") << "relative/dir" << "is not an absolute path";
}

void tst_BackupProjectOperation::refusesUnsafeDirectories()
{
    QFETCH(QString, directory);
    QFETCH(QString, reason);
    OperationFixture f;
    QVERIFY(f.loaded);
    f.installedFile("a.bin", "a");
    QVERIFY(QFile::link(f.projectPath(), f.path("link")));
    QVERIFY(writeFile(f.path("docs/readme"), "mine"));
    QVERIFY(QFile::link(f.path("docs"), f.path("docs-link")));
    // The relative path is passed as it stands, since joining it to the fixture's folder would
    // make it absolute and miss the case.
    const QString path = directory == "relative/dir" ? directory : QDir::cleanPath(f.path(directory));

    BackupProjectOperation op(f.api(), path);
    LogCapture log;
    op.run();
    QVERIFY(!op.success());
    QVERIFY2(log.contains("Backup failed", 5) && log.contains(reason, 5), qPrintable(log.messages(5).join('\n')));
    QCOMPARE(readFile(f.projectPath("a.bin")), QByteArray("a"));
    QCOMPARE(readFile(f.path("docs/readme")), QByteArray("mine"));
    // Covers both rows inside the project, as "link/backup" leads to the same place as
    // "game/backup".
    QVERIFY(!QFile::exists(f.projectPath("backup")));
    // A refusal must come before anything is written, so not even a marker may be left in "docs".
    QCOMPARE(QDir(f.path("docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"readme"});
}

void tst_BackupProjectOperation::fifoInTheProjectFailsNamed_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::newRow("direct") << false;
    QTest::newRow("through the service") << true;
}

// A FIFO in the game is never waited on nor copied as an empty file: the
// back-up fails within seconds, naming it.
void tst_BackupProjectOperation::fifoInTheProjectFailsNamed()
{
    QFETCH(bool, asRoot);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    f.installedFile("data/a.bin", "a");
    const QString fifo = f.projectPath("data/pipe");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A plain
    // copy would therefore hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString backup = f.path("backups/game");
    f.root.set("BACKUP_DIRECTORY", backup);
    BackupProjectOperation op(f.api(), backup);
    LogCapture log;
    QElapsedTimer time;
    time.start();
    op.run();
    QVERIFY(time.elapsed() < 10000);
    QVERIFY(!op.success());
    QVERIFY(log.contains("Backup failed", 5));
    const QString message = f.root.lastError().message();
    // The full path has to be in the error, so that the user can find the entry that stopped the
    // back-up.
    QVERIFY2(message.contains(fifo + ": is a FIFO, not a regular file"), qPrintable(message));
    // Only the pipe is checked: "data/a.bin" may have been copied before the failure.
    QVERIFY(!QFileInfo::exists(backup + "/data/pipe"));
}

QTEST_GUILESS_MAIN(tst_BackupProjectOperation)
#include "moc_OperationFixture.cpp"
#include "tst_BackupProjectOperation.moc"
