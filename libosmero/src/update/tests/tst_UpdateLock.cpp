#include "update/UpdateLock.h"

#include "local/FileActions.h"
#include "local/UpdateMarker.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <bvo/osmero/RunRights.h>
#include <vornik/ConfinedFilesystem.h>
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
    QString markerIn(const QTemporaryDir& dir) const { return dir.filePath(QStringLiteral("game/.osmero/update_in_progress")); }
    QString lockIn(const QTemporaryDir& dir) const { return dir.filePath(QStringLiteral("cache/game/update_in_progress_lock")); }

    const bvo::ConfinedFilesystem m_filesystem;
    const std::unique_ptr<FileActions> m_files = FileActions::forInstallation(false, {}, m_filesystem, RunRights().ownership());
};

void tst_UpdateLock::takenUntilReleased_data()
{
    QTest::addColumn<QByteArray>("before"); // the marker before the run, empty: none
    QTest::addColumn<QString>("end");       // release(Keep|Remove|Restore), or the lock goes
    QTest::addColumn<QString>("after");     // the marker after it: "none", "before" or "ours"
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

// The marker written once the lock is taken holds the run's versions and
// identity, which a run that resumes another keeps; it stays unless the run
// completed, or goes back to what it was when the run changed nothing; the
// lock file goes in every case.
void tst_UpdateLock::takenUntilReleased()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, end);
    QFETCH(QString, after);
    QTemporaryDir dir;
    if (!before.isEmpty())
        QVERIFY(writeFile(markerIn(dir), before));
    auto lock = std::make_unique<UpdateLock>(lockIn(dir), markerIn(dir), *m_files);
    QCOMPARE(lock->take(), UpdateLock::Taken);
    QVERIFY(lock->isHeld());
    QCOMPARE(readFile(markerIn(dir)), before);
    QVERIFY(!lockableByAnother(lock->lockFilePath()));
    QString reason;
    QVERIFY2(lock->writeMarker(bvo::VersionNumber("3"), bvo::VersionNumber("4"), &reason), qPrintable(reason));
    const QByteArray ours = readFile(markerIn(dir));
    const UpdateMarker written = UpdateMarker::read(markerIn(dir));
    QCOMPARE(written.base(), bvo::VersionNumber("3"));
    QCOMPARE(written.target(), bvo::VersionNumber("4"));
    // A run that resumes another keeps its identity; a new one has its own.
    if (before.contains("run="))
        QCOMPARE(written.run(), QByteArray("0a1b"));
    else
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(written.run())).hasMatch(),
                 written.run().constData());

    if (end == QLatin1String("destroyed"))
        lock.reset();
    else
        QVERIFY(lock->release(end == QLatin1String("Keep")     ? UpdateLock::Marker::Keep
                              : end == QLatin1String("Remove") ? UpdateLock::Marker::Remove
                                                               : UpdateLock::Marker::Restore));
    QCOMPARE(QFileInfo::exists(markerIn(dir)), after != QLatin1String("none"));
    if (after != QLatin1String("none"))
        QCOMPARE(readFile(markerIn(dir)), after == QLatin1String("ours") ? ours : before);
    QVERIFY(!QFileInfo::exists(lockIn(dir)));
    QVERIFY(lockableByAnother(lockIn(dir)));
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
    UpdateLock lock(lockIn(dir), markerIn(dir), *m_files);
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
    QCOMPARE(lock.take(), UpdateLock::Taken);
    QVERIFY2(waited.elapsed() >= 350, "the take waits for the holder");
    QVERIFY(releaser->wait(10000));
    QVERIFY2(!lockableByAnother(lock.lockFilePath()), "the lock holds the file that has the name");
}

void tst_UpdateLock::noLockFile()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("cache"), "a file where the directory would be"));
    UpdateLock lock(lockIn(dir), markerIn(dir), *m_files);
    QCOMPARE(lock.take(), UpdateLock::NoLockFile);
    QVERIFY(!lock.isHeld());
    QVERIFY(lock.release(UpdateLock::Marker::Remove));
    QCOMPARE(readFile(dir.filePath("cache")), QByteArray("a file where the directory would be"));
}

// A marker that cannot be written says where and why, and leaves the lock
// taken and what stood there as it was; one that cannot be removed leaves
// the release done.
void tst_UpdateLock::markerInTheWay()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(markerIn(dir) + QStringLiteral("/kept"), "kept"));
    UpdateLock lock(lockIn(dir), markerIn(dir), *m_files);
    LogCapture log;
    QCOMPARE(lock.take(), UpdateLock::Taken);
    QString reason;
    QVERIFY(!lock.writeMarker(bvo::VersionNumber("1"), bvo::VersionNumber("2"), &reason));
    QVERIFY2(reason.startsWith(markerIn(dir) + QStringLiteral(": ")), qPrintable(reason));
    QVERIFY(log.contains(QStringLiteral("Can not set the update marker..."), 4));
    QVERIFY(lock.isHeld());
    QVERIFY(lock.release(UpdateLock::Marker::Remove));
    QVERIFY(log.contains(QStringLiteral("Can not remove the update marker"), 4));
    QVERIFY(!QFileInfo::exists(lock.lockFilePath()));
    QCOMPARE(readFile(markerIn(dir) + QStringLiteral("/kept")), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(tst_UpdateLock)
#include "tst_UpdateLock.moc"
