#include "update/UpdateLock.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <vornik/QtLockedFile.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace bvo::osmero;

namespace {

// Whether another updater could take the lock file at `path` now.
bool lockableByAnother(const QString& path)
{
    bvo::QtLockedFile other(path);
    return other.open(QIODevice::ReadWrite) && other.lock(bvo::QtLockedFile::WriteLock, false);
}

} // namespace

class tst_UpdateLock : public QObject
{
    Q_OBJECT

private slots:
    void takenUntilReleased_data();
    void takenUntilReleased();
    void waitsForTheHolder_data();
    void waitsForTheHolder();
    void noLockFile();
    void markerInTheWay();

private:
    QString markerIn(const QTemporaryDir& dir) const { return dir.filePath(QStringLiteral("cache/game/update_in_progress")); }
};

void tst_UpdateLock::takenUntilReleased_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("release()") << false;
    QTest::newRow("the lock goes") << true;
}

void tst_UpdateLock::takenUntilReleased()
{
    QFETCH(bool, destroyed);
    QTemporaryDir dir;
    auto lock = std::make_unique<UpdateLock>(markerIn(dir));
    QCOMPARE(lock->lockFilePath(), markerIn(dir) + QStringLiteral("_lock"));
    QCOMPARE(lock->take("3"), UpdateLock::Taken);
    QVERIFY(lock->isHeld());
    QCOMPARE(readFile(markerIn(dir)), QByteArray("3"));
    QVERIFY(!lockableByAnother(lock->lockFilePath()));

    if (destroyed)
        lock.reset();
    else
        QVERIFY(lock->release());
    QVERIFY(!QFileInfo::exists(markerIn(dir)));
    QVERIFY(!QFileInfo::exists(markerIn(dir) + QStringLiteral("_lock")));
    QVERIFY(lockableByAnother(markerIn(dir) + QStringLiteral("_lock")));
}

void tst_UpdateLock::waitsForTheHolder_data()
{
    QTest::addColumn<bool>("holderRemovesItsFile");
    QTest::newRow("holder unlocks") << false;
    QTest::newRow("holder removes its lock file, then unlocks") << true;
}

// The take waits while another updater holds the lock; when the holder's
// lock file went meanwhile, the lock taken is on the file that has the name.
void tst_UpdateLock::waitsForTheHolder()
{
    QFETCH(bool, holderRemovesItsFile);
    QTemporaryDir dir;
    UpdateLock lock(markerIn(dir));
    QVERIFY(QDir().mkpath(QFileInfo(lock.lockFilePath()).absolutePath()));
    bvo::QtLockedFile holder(lock.lockFilePath());
    QVERIFY(holder.open(QIODevice::ReadWrite) && holder.lock(bvo::QtLockedFile::WriteLock, false));
    std::unique_ptr<QThread> releaser(QThread::create([&holder, holderRemovesItsFile] {
        QThread::msleep(400);
        if (holderRemovesItsFile)
            QFile::remove(holder.fileName());
        holder.unlock();
    }));
    QElapsedTimer waited;
    waited.start();
    releaser->start();
    QCOMPARE(lock.take("1"), UpdateLock::Taken);
    QVERIFY2(waited.elapsed() >= 350, "the take waits for the holder");
    QVERIFY(releaser->wait(10000));
    QVERIFY2(!lockableByAnother(lock.lockFilePath()), "the lock holds the file that has the name");
    QCOMPARE(readFile(lock.markerPath()), QByteArray("1"));
}

void tst_UpdateLock::noLockFile()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("cache"), "a file where the directory would be"));
    UpdateLock lock(markerIn(dir));
    QCOMPARE(lock.take("1"), UpdateLock::NoLockFile);
    QVERIFY(!lock.isHeld());
    QVERIFY(lock.release());
    QCOMPARE(readFile(dir.filePath("cache")), QByteArray("a file where the directory would be"));
}

// A marker that cannot be written leaves the lock taken; one that cannot
// be removed leaves the release done.
void tst_UpdateLock::markerInTheWay()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(markerIn(dir) + QStringLiteral("/kept"), "kept"));
    UpdateLock lock(markerIn(dir));
    LogCapture log;
    QCOMPARE(lock.take("1"), UpdateLock::Taken);
    QVERIFY(log.contains(QStringLiteral("Can not set the update marker..."), 4));
    QVERIFY(lock.release());
    QVERIFY(log.contains(QStringLiteral("Can not remove the update marker"), 4));
    QVERIFY(!QFileInfo::exists(lock.lockFilePath()));
    QCOMPARE(readFile(markerIn(dir) + QStringLiteral("/kept")), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(tst_UpdateLock)
#include "tst_UpdateLock.moc"
