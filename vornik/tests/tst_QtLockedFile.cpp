/*
 * Checks the lock QtLockedFile takes on an open file: who excludes whom, how waiting ends, and
 * what releases it. Most cases open the same path through two objects, one holding the lock and
 * the other asking for it; others put the second party in a thread or a child process. A file has
 * to be open before it can be locked, and the lock goes with unlock(), with closing or with the
 * death of the holder. Each case has its own temporary folder, so they share no state.
 */
#include <vornik/QtLockedFile.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using bvo::QtLockedFile;

class tst_QtLockedFile : public QObject
{
    Q_OBJECT

private slots:
    void exclusiveInsideOneProcess_data();
    void exclusiveInsideOneProcess();
    void blockingLockWaitsForTheHolder();
    void deadHolderReleasesTheLock();
    void closingReleasesTheLock();
    void removedFileIsNoLongerCurrent();
    void lockNeedsAnOpenFile();
    void attemptTellsBusyFromFailed_data();
    void attemptTellsBusyFromFailed();
    void waitEndsByReleaseOrCancel_data();
    void waitEndsByReleaseOrCancel();
};

void tst_QtLockedFile::exclusiveInsideOneProcess_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("granted");

    // Lock modes travel through the table as int and are cast back to LockMode in the test.
    QTest::newRow("write excludes write") << int(QtLockedFile::WriteLock) << int(QtLockedFile::WriteLock) << false;
    QTest::newRow("write excludes read") << int(QtLockedFile::WriteLock) << int(QtLockedFile::ReadLock) << false;
    QTest::newRow("read excludes write") << int(QtLockedFile::ReadLock) << int(QtLockedFile::WriteLock) << false;
    QTest::newRow("readers share") << int(QtLockedFile::ReadLock) << int(QtLockedFile::ReadLock) << true;
}

void tst_QtLockedFile::exclusiveInsideOneProcess()
{
    QFETCH(int, held);
    QFETCH(int, wanted);
    QFETCH(bool, granted);
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile first(path);
    // A second open of the same path in the same process has to conflict with the first. Classic
    // POSIX record locks belong to the process and would let both through.
    QtLockedFile second(path);
    QVERIFY(first.open(QIODevice::ReadWrite));
    QVERIFY(second.open(QIODevice::ReadWrite));
    QVERIFY(first.lock(QtLockedFile::LockMode(held), false));
    QCOMPARE(second.lock(QtLockedFile::LockMode(wanted), false), granted);
    QCOMPARE(second.isLocked(), granted);
    QVERIFY(first.unlock());
    // In the "readers share" row `second` already has its lock, so this also checks that asking
    // again for a held mode succeeds.
    QVERIFY2(second.lock(QtLockedFile::LockMode(wanted), false), "granted once the holder let go");
}

void tst_QtLockedFile::blockingLockWaitsForTheHolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QVERIFY(holder.lock(QtLockedFile::WriteLock));

    QElapsedTimer waited;
    bool locked = false;
    // The lambda captures by reference, so `locked` and `waited` belong to the waiter while it
    // runs; they are read here only after wait() has returned.
    QThread* waiter = QThread::create([&] {
        QtLockedFile other(path);
        if (!other.open(QIODevice::ReadWrite))
            return;
        waited.start();
        locked = other.lock(QtLockedFile::WriteLock, true);
    });
    waiter->start();
    // Gives the thread time to reach the blocking lock. Its clock starts a little after this sleep
    // does, which is why the check at the end asks for 250 ms and not 300.
    QThread::msleep(300);
    QVERIFY2(!waiter->isFinished(), "the second lock waits while the first is held");
    QVERIFY(holder.unlock());
    // The limit turns a lock that is never granted into a failure instead of a test that hangs.
    QVERIFY(waiter->wait(10000));
    delete waiter;
    QVERIFY(locked);
    QVERIFY(waited.elapsed() >= 250);
}

void tst_QtLockedFile::deadHolderReleasesTheLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    // The child reports through this pipe once it has tried to lock; without it the parent could
    // ask first and find the file free.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child opens the file itself: a lock belongs to the open file.
        QtLockedFile held(path);
        const char ok = held.open(QIODevice::ReadWrite) && held.lock(QtLockedFile::WriteLock) ? 1 : 0;
        // _exit runs no destructors. The child has a copy of `dir` too, whose destructor would
        // remove the folder while the parent still uses it.
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child has written. With the parent's own write end closed above, a child
    // that dies early gives 0 bytes here instead of a wait without end.
    QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(ok, char(1));

    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY2(!file.lock(QtLockedFile::WriteLock, false), "held by the other process");
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child ensures it is gone, and its open file with it, before the lock is
    // asked for again.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(file.lock(QtLockedFile::WriteLock, true), "released when its holder died");
}

void tst_QtLockedFile::closingReleasesTheLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile other(path);
    QVERIFY(other.open(QIODevice::ReadWrite));
    {
        // The inner scope matters: leaving it destroys holder, which closes the file without a
        // call to unlock().
        QtLockedFile holder(path);
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QVERIFY(holder.lock(QtLockedFile::WriteLock));
        QVERIFY(!other.lock(QtLockedFile::WriteLock, false));
    }
    QVERIFY(other.lock(QtLockedFile::WriteLock, false));
}

void tst_QtLockedFile::removedFileIsNoLongerCurrent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile file(path);
    QVERIFY(!file.isCurrent());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.isCurrent());
    QVERIFY(QFile::remove(path));
    QVERIFY(!file.isCurrent());
    QFile replacement(path);
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    // The name exists again, so testing for it is not enough: the open file must be compared with
    // the one now at the path. The removed file is still open, so its inode cannot be reused for
    // the replacement.
    QVERIFY2(!file.isCurrent(), "another file now has the name");
}

void tst_QtLockedFile::lockNeedsAnOpenFile()
{
    QTemporaryDir dir;
    QtLockedFile file(dir.filePath("lock"));
    QVERIFY(!file.lock(QtLockedFile::WriteLock, false));
    QVERIFY(!file.isLocked());
    QVERIFY(!file.unlock());
}

void tst_QtLockedFile::attemptTellsBusyFromFailed_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("openMode");
    QTest::addColumn<int>("attempt");

    QTest::newRow("free") << false << int(QIODevice::ReadWrite) << int(QtLockedFile::Taken);
    QTest::newRow("held by another open file") << true << int(QIODevice::ReadWrite) << int(QtLockedFile::Busy);
    // Nobody holds the lock in this row, so the failure comes only from the file not being open.
    QTest::newRow("not open") << false << int(QIODevice::NotOpen) << int(QtLockedFile::Failed);
    // A write lock needs a file open for writing, held or not.
    QTest::newRow("open read-only") << true << int(QIODevice::ReadOnly) << int(QtLockedFile::Failed);
}

// A caller that waits on its own terms keeps trying while the lock is
// busy, and gives up on a failure.
void tst_QtLockedFile::attemptTellsBusyFromFailed()
{
    QFETCH(bool, held);
    QFETCH(int, openMode);
    QFETCH(int, attempt);
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    if (held)
        QVERIFY(holder.lock(QtLockedFile::WriteLock, false));
    QtLockedFile file(path);
    // The "not open" row skips open() and goes to tryLock with a closed file.
    if (openMode != QIODevice::NotOpen)
        QVERIFY(file.open(QIODevice::OpenMode(openMode)));
    QCOMPARE(int(file.tryLock(QtLockedFile::WriteLock)), attempt);
    QCOMPARE(file.isLocked(), attempt == QtLockedFile::Taken);
    // Busy is not final: the same object, still open, gets the lock once the holder lets go.
    if (held && attempt == QtLockedFile::Busy) {
        QVERIFY(holder.unlock());
        QCOMPARE(int(file.tryLock(QtLockedFile::WriteLock)), int(QtLockedFile::Taken));
    }
}

void tst_QtLockedFile::waitEndsByReleaseOrCancel_data()
{
    QTest::addColumn<bool>("cancel"); // else the holder lets go
    QTest::addColumn<int>("attempt");
    QTest::newRow("the holder lets go") << false << int(QtLockedFile::Taken);
    QTest::newRow("cancelled") << true << int(QtLockedFile::Cancelled);
}

// The wait serves this thread's events: one of them ends it, by letting the
// lock go or by cancelling the wait, which then takes nothing.
void tst_QtLockedFile::waitEndsByReleaseOrCancel()
{
    QFETCH(bool, cancel);
    QFETCH(int, attempt);
    QTemporaryDir dir;
    const QString path = dir.filePath("lock");
    QtLockedFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QVERIFY(holder.lock(QtLockedFile::WriteLock, false));
    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    bool waitingSeen = false;
    // Runs on this same thread, so it fires only if waitForLock serves events while it waits; a
    // wait that merely blocked would never be ended.
    QTimer::singleShot(300, this, [&] {
        waitingSeen = file.isWaiting();
        if (cancel)
            file.cancelWait();
        else
            holder.unlock();
    });
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(int(file.waitForLock(QtLockedFile::WriteLock, 20)), attempt);
    // The timer was set before the clock started, so the wait may measure slightly under 300 ms.
    // The upper bound catches a wait that does not notice the release or the cancel soon.
    QVERIFY2(waited.elapsed() >= 250 && waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(waitingSeen);
    QVERIFY(!file.isWaiting());
    // Just one of the two holds the lock at the end: `file` after a release, still `holder` after
    // a cancel.
    QCOMPARE(file.isLocked(), !cancel);
    QCOMPARE(holder.isLocked(), cancel);
    file.cancelWait(); // no wait under way: nothing happens
    QCOMPARE(file.isLocked(), !cancel);
}

QTEST_GUILESS_MAIN(tst_QtLockedFile)
#include "tst_QtLockedFile.moc"
