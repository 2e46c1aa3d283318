/*
 * Checks the lock that keeps two updates of one game apart, made of a lock file in the user's
 * cache and a lock on the game's system directory. A run takes both, writes a marker, and on
 * release keeps, removes or restores that marker while the lock file goes. Other runs are played
 * by separate opens of the same file or folder within this process. The remaining tests put
 * unsuitable things at those paths and check the message, the time taken and what is left behind.
 */
#include "update/UpdateLock.h"

#include "local/FileActions.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateMarker.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <vornik/DirectoryLock.h>
#include <vornik/QtLockedFile.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;

namespace {

// Whether another run could take the cache's lock file at `path` now.
bool lockableByAnother(const QString& path)
{
    // The attempt does not wait, and the lock ends with `other` on return. Opening for reading and
    // writing creates a missing file, so a test that checks for the file's absence must do so
    // before calling this.
    bvo::QtLockedFile other(path);
    return other.open(QIODevice::ReadWrite) && other.lock(bvo::QtLockedFile::WriteLock, false);
}

bvo::Descriptor openFolder(const QString& path)
{
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the
    // descriptor, and with it the lock, from passing to a started program.
    return bvo::Descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Whether a run of another user could take the game folder's lock now.
bool folderLockableByAnother(const QString& path)
{
    bvo::DirectoryLock other(openFolder(path));
    return other.tryLock() == bvo::DirectoryLock::Taken;
}

// A game loaded as a run loads it, with a per-user cache of its own.
struct Game
{
    Game()
    {
        // The project is named after the temporary folder, whose name is unique, so games of
        // different tests do not share a cache or a lock file.
        root.loadProject(QStringLiteral("update-lock-") + QFileInfo(dir.path()).fileName(),
                         QDir(dir.filePath(QStringLiteral("game"))));
        files = FileActions::forProject(*root.project(), nullptr);
    }
    // The body runs before the members are destroyed, so `root` still has the project whose cache
    // is removed here.
    ~Game() { project().cacheDirectory().removeRecursively(); }

    const Project& project() const { return *root.project(); }
    QString marker() const { return ProjectDirectory::updateInProgressFilePath(project()); }
    QString lockFile() const { return ProjectDirectory::updateLockFilePath(project()); }
    QString system() const { return ProjectDirectory::projectSystemDirectory(project()).absolutePath(); }

    // Declared first and so destroyed last: the folder is still there while `files` and then
    // `root` go.
    QTemporaryDir dir;
    Osmero root;
    std::unique_ptr<FileActions> files;
};

} // namespace

class tst_UpdateLock : public QObject
{
    Q_OBJECT

private slots:
    void takenUntilReleased_data();
    void takenUntilReleased();
    void waitsForTheHolder_data();
    void waitsForTheHolder();
    void lockThatCanNotBeTaken_data();
    void lockThatCanNotBeTaken();
    void markerInTheWay_data();
    void markerInTheWay();
};

void tst_UpdateLock::takenUntilReleased_data()
{
    QTest::addColumn<QByteArray>("before"); // the marker before the run, empty: none
    QTest::addColumn<QString>("end");       // release(Keep|Remove|Restore), or the lock goes
    QTest::addColumn<QString>("after");     // the marker after it: "none", "before" or "ours"
    // The length is given because the bytes contain a zero: 1 for "2", 1 for the zero, 8 for the
    // target, 1 for the line break and 8 for the run make 19. Without it the array would end after
    // "2".
    const QByteArray resumed("2\0target=3\nrun=0a1b", 19);
    QTest::newRow("completed") << QByteArray() << "Remove" << "none";
    QTest::newRow("completed, resuming a marker") << QByteArray("2") << "Remove" << "none";
    QTest::newRow("did not complete") << QByteArray() << "Keep" << "ours";
    QTest::newRow("did not complete, resuming a marker") << QByteArray("2") << "Keep" << "ours";
    QTest::newRow("did not complete, resuming a run") << resumed << "Keep" << "ours";
    QTest::newRow("the lock goes") << QByteArray() << "destroyed" << "ours";
    QTest::newRow("changed nothing") << QByteArray() << "Restore" << "none";
    QTest::newRow("changed nothing, resuming a marker") << QByteArray("2") << "Restore" << "before";
    QTest::newRow("changed nothing, resuming a run") << resumed << "Restore" << "before";
}

// Both locks are held from the take to the release; the marker written
// then stays unless the run completed, or goes back to what it was when
// the run changed nothing; the cache's lock file goes in every case, and
// the game folder is free again.
void tst_UpdateLock::takenUntilReleased()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, end);
    QFETCH(QString, after);
    Game game;
    if (!before.isEmpty())
        QVERIFY(writeFile(game.marker(), before));
    auto lock = std::make_unique<UpdateLock>(game.project(), *game.files);
    QCOMPARE(lock->take(), UpdateLock::Taken);
    QVERIFY(lock->isHeld());
    // Taking the lock leaves the marker alone; in rows without one, both sides are empty.
    QCOMPARE(readFile(game.marker()), before);
    QVERIFY(!lockableByAnother(game.lockFile()));
    QVERIFY(!folderLockableByAnother(game.system()));
    QString reason;
    const UpdateMarker written(bvo::VersionNumber("3"), bvo::VersionNumber("4"));
    QVERIFY2(lock->writeMarker(written, &reason), qPrintable(reason));
    // Kept for the comparison after the release, when the marker may be this one, the earlier one
    // or gone.
    const QByteArray ours = readFile(game.marker());
    QCOMPARE(ours, written.content());

    // Destroying the lock without a release ends like Keep: the marker stays and the lock file
    // goes.
    if (end == QLatin1String("destroyed"))
        lock.reset();
    else
        QVERIFY(lock->release(end == QLatin1String("Keep")     ? UpdateLock::Marker::Keep
                              : end == QLatin1String("Remove") ? UpdateLock::Marker::Remove
                                                               : UpdateLock::Marker::Restore));
    QCOMPARE(QFileInfo::exists(game.marker()), after != QLatin1String("none"));
    if (after != QLatin1String("none"))
        QCOMPARE(readFile(game.marker()), after == QLatin1String("ours") ? ours : before);
    // The file's absence is checked before the probe below, which creates the file again by
    // opening it.
    QVERIFY(!QFileInfo::exists(game.lockFile()));
    QVERIFY(lockableByAnother(game.lockFile()));
    QVERIFY(folderLockableByAnother(game.system()));
}

void tst_UpdateLock::waitsForTheHolder_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("holderRemovesItsFile");
    QTest::newRow("this user's run unlocks") << "cache" << false;
    QTest::newRow("this user's run removes its lock file, then unlocks") << "cache" << true;
    QTest::newRow("a run of anyone on the game folder unlocks") << "folder" << false;
}

// The take waits while another run holds a lock, and says which as it
// begins to wait; when the holder's lock file went meanwhile, the lock
// taken is on the file that has the name.
void tst_UpdateLock::waitsForTheHolder()
{
    QFETCH(QString, holder);
    QFETCH(bool, holderRemovesItsFile);
    Game game;
    UpdateLock lock(game.project(), *game.files);
    const bool folder = holder == QLatin1String("folder");
    const QString held = folder ? game.system() : game.lockFile();
    // The test opens the lock file before the take does, so the cache's folder has to exist
    // already.
    QVERIFY(QDir().mkpath(QFileInfo(game.lockFile()).absolutePath()));
    // Both objects are set up, but only the one that the row names is locked.
    bvo::QtLockedFile file(game.lockFile());
    bvo::DirectoryLock directory(openFolder(game.system()));
    if (folder)
        QCOMPARE(directory.tryLock(), bvo::DirectoryLock::Taken);
    else
        QVERIFY(file.open(QIODevice::ReadWrite) && file.lock(bvo::QtLockedFile::WriteLock, false));
    std::unique_ptr<QThread> releaser(QThread::create([&] {
        QThread::msleep(400);
        // The file is removed while still locked, so the waiting take may wake up with a lock on a
        // file that no longer has the name, and then has to start over on the current one.
        if (holderRemovesItsFile)
            QFile::remove(file.fileName());
        if (folder)
            directory.unlock();
        else
            file.unlock();
    }));
    QStringList told;
    QElapsedTimer waited;
    waited.start();
    releaser->start();
    QCOMPARE(lock.take([&](const QString& lock) { told << lock; }), UpdateLock::Taken);
    // The clock starts before the thread that sleeps 400 ms, so a take that waited measures about
    // that; 350 leaves some room for timing.
    QVERIFY2(waited.elapsed() >= 350, "the take waits for the holder");
    QVERIFY(releaser->wait(10000));
    // The callback is called once, with the path of the lock waited for, not again at each
    // attempt.
    QCOMPARE(told, QStringList{held});
    // The probe opens by name: had the take kept its lock on the removed file, the probe would get
    // a new, unlocked one and succeed.
    QVERIFY2(!lockableByAnother(game.lockFile()), "the lock holds the file that has the name");
    QVERIFY(!folderLockableByAnother(game.system()));
}

void tst_UpdateLock::lockThatCanNotBeTaken_data()
{
    QTest::addColumn<QString>("standing"); // what stands in the way
    QTest::addColumn<QString>("named");    // "cache", "lock file" or "system directory"
    QTest::addColumn<QString>("reason");   // what follows the path
    QTest::newRow("a file where the cache's folder would be") << "cache file" << "cache" << "^Not a directory$";
    QTest::newRow("a FIFO at the lock file") << "fifo" << "lock file" << "^is a FIFO, not a regular file$";
    QTest::newRow("a link at the lock file")
        << "link" << "lock file" << "^is a symbolic link, not a regular file$";
    QTest::newRow("a folder at the lock file") << "folder" << "lock file" << "^Is a directory$";
    QTest::newRow("a file as the game's system directory") << "system file" << "system directory"
                                                           << "^Not a directory$";
    QTest::newRow("a FIFO as the game's system directory") << "system fifo" << "system directory"
                                                           << "^Not a directory$";
    // This pattern has no end anchor, as the place the link leads to follows and varies with the
    // temporary folder.
    QTest::newRow("the game's system directory a link that leads out")
        << "system link" << "system directory" << "^the symbolic link .* leads outside ";
}

// A lock that can not be opened fails the take, naming the lock and the
// system's reason, without waiting and without holding the other lock.
void tst_UpdateLock::lockThatCanNotBeTaken()
{
    QFETCH(QString, standing);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    Game game;
    const QString cache = QFileInfo(game.lockFile()).absolutePath();
    // Starts from an empty place, so the row alone decides what stands at the cache's path.
    QVERIFY(QDir(cache).removeRecursively());
    // From here on `path` is what the failure has to begin with; it is moved to the cache or the
    // system directory when the row blocks that instead.
    QString path = game.lockFile();
    if (standing == QLatin1String("cache file")) {
        QVERIFY(writeFile(cache, "a file where the folder would be"));
        path = cache;
    } else {
        QVERIFY(QDir().mkpath(cache));
    }
    if (standing == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (standing == QLatin1String("link"))
        QVERIFY(QFile::link(game.dir.filePath("elsewhere"), path));
    else if (standing == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (named == QLatin1String("system directory")) {
        path = game.system();
        QVERIFY(QDir(path).removeRecursively());
        if (standing == QLatin1String("system file"))
            QVERIFY(writeFile(path, "a file where the folder would be"));
        else if (standing == QLatin1String("system fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(game.dir.filePath("outside")) && QFile::link(game.dir.filePath("outside"), path));
    }

    UpdateLock lock(game.project(), *game.files);
    QElapsedTimer took;
    took.start();
    QCOMPARE(lock.take(), UpdateLock::NoLockFile);
    // Opening a FIFO can block until the other end is opened, which would show here as a take that
    // does not come back in time.
    QVERIFY2(took.elapsed() < 5000, "never waited on");
    QVERIFY(!lock.isHeld());
    const QString failure = lock.failure();
    QVERIFY2(failure.startsWith(path + QStringLiteral(": ")), qPrintable(failure));
    // Skips the path and the two characters ": ", leaving the reason alone for the pattern.
    const QString why = failure.mid(path.size() + 2);
    QVERIFY2(QRegularExpression(reason).match(why).hasMatch(), qPrintable(failure));
    // Left are the rows that block the system directory. The lock file could be taken in those, so
    // it must have been given up again when the folder's lock failed.
    if (standing != QLatin1String("cache file") && named != QLatin1String("lock file"))
        QVERIFY2(lockableByAnother(game.lockFile()), "this user's lock is not kept");
    // Releasing after a failed take is allowed and reports success, so a caller need not check
    // first.
    QVERIFY(lock.release(UpdateLock::Marker::Remove));
}

void tst_UpdateLock::markerInTheWay_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("reason"); // what follows the marker's path
    // The words come from the system and depend on the call that fails, so only their form is
    // checked: a capital, then small letters and spaces.
    QTest::newRow("a folder") << "folder" << "^[A-Z][a-z ]+$";
    QTest::newRow("a FIFO") << "fifo" << "^is a FIFO, not a regular file$";
    QTest::newRow("a link") << "link" << "^is a symbolic link, not a regular file$";
    // Root takes no project file another user may have written.
    QTest::newRow("a marker others may write") << "writable by others"
                                               << "^its group or others may write it \\(mode 0666\\)$";
}

// A marker that cannot be written, or whose name holds what may not be
// read, says where and why, without waiting; the lock stays taken and
// what stood there as it was. One that cannot be removed leaves the
// release done.
void tst_UpdateLock::markerInTheWay()
{
    QFETCH(QString, standing);
    QFETCH(QString, reason);
    // For other users a marker with mode 0666 is no obstacle, so the row would not fail as
    // expected.
    if (standing == QLatin1String("writable by others") && ::geteuid() != 0)
        QSKIP("the trust rule is root's");
    Game game;
    const QString marker = game.marker();
    const QString outside = game.dir.filePath("outside");
    QVERIFY(writeFile(outside, "kept"));
    if (standing == QLatin1String("folder"))
        QVERIFY(writeFile(marker + QStringLiteral("/kept"), "kept"));
    else if (standing == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(marker).constData(), 0600), 0);
    else if (standing == QLatin1String("link"))
        QVERIFY(QFile::link(outside, marker));
    else
        QVERIFY(writeFile(marker, "1") && ::chmod(QFile::encodeName(marker).constData(), 0666) == 0);
    struct stat before;
    // lstat describes the link itself rather than its target, so the inode compared at the end is
    // that of whatever has the marker's name.
    QCOMPARE(::lstat(QFile::encodeName(marker).constData(), &before), 0);

    UpdateLock lock(game.project(), *game.files);
    LogCapture log;
    // The take succeeds whatever stands at the marker's path; the obstacle shows only when the
    // marker is written.
    QCOMPARE(lock.take(), UpdateLock::Taken);
    QString why;
    QElapsedTimer took;
    took.start();
    QVERIFY(!lock.writeMarker(UpdateMarker(bvo::VersionNumber("1"), bvo::VersionNumber("2")), &why));
    QVERIFY2(took.elapsed() < 5000, "never waited on");
    QVERIFY2(why.startsWith(marker + QStringLiteral(": ")), qPrintable(why));
    QVERIFY2(QRegularExpression(reason).match(why.mid(marker.size() + 2)).hasMatch(), qPrintable(why));
    QVERIFY(log.contains(QStringLiteral("Can not set the update marker..."), 4));
    QVERIFY(lock.isHeld());
    const bool folder = standing == QLatin1String("folder");
    // Remove is asked for in the folder row so that the removal fails: this is logged, yet the
    // release still returns true and the lock file goes.
    QVERIFY(lock.release(folder ? UpdateLock::Marker::Remove : UpdateLock::Marker::Keep));
    if (folder)
        QVERIFY(log.contains(QStringLiteral("Can not remove the update marker"), 4));
    QVERIFY(!QFileInfo::exists(lock.lockFilePath()));
    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(marker).constData(), &after), 0);
    // The same inode means the obstacle was not replaced by a new file of that name.
    QCOMPARE(after.st_ino, before.st_ino);
    // In the link row this file is the target, so its content shows that nothing was written
    // through the link.
    QCOMPARE(readFile(outside), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(tst_UpdateLock)
#include "tst_UpdateLock.moc"
