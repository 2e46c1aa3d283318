/*
 * Checks that the free space reported for a folder is close to QStorageInfo's figure, that a path
 * not yet created is still measured, and that an empty path fails.
 */
#include <vornik/DiskUsage.h>

#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

using bvo::DiskUsage;

class tst_DiskUsage : public QObject
{
    Q_OBJECT

private slots:
    void freeSpaceOfExistingAndFuturePaths()
    {
        QTemporaryDir dir;
        bool ok = false;
        const quint64 free = DiskUsage::getFreeSpace(dir.path(), &ok);
        QVERIFY(ok);
        const qint64 expected = QStorageInfo(dir.path()).bytesAvailable();
        // Other processes write meanwhile: allow some slack.
        QVERIFY2(qAbs(qint64(free) - expected) < 64 * 1024 * 1024, "QStorageInfo's figure");

        const quint64 future = DiskUsage::getFreeSpace(dir.filePath("not/yet/created"), &ok);
        QVERIFY2(ok, "measured at the nearest existing parent");
        QVERIFY(qAbs(qint64(future) - expected) < 64 * 1024 * 1024);

        // 0 could also mean a full disk, so the flag has to tell. It is still true from the call
        // before, which shows that a failure clears it.
        QCOMPARE(DiskUsage::getFreeSpace(QString(), &ok), quint64(0));
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(tst_DiskUsage)
#include "tst_DiskUsage.moc"
