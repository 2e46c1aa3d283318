/*
 * Checks when UnwritableFolder::beyondRights() reports a folder that administrator rights would
 * not make writable. Each data row names a kind of folder, which the test really sets up with
 * permissions, a read-only mount or chattr, then compares the answer and, where it is true, the
 * cause. The mounted and immutable kinds need root, the locked one needs a user who isn't root, so
 * no single run covers all rows.
 */
#include "UnwritableFolder.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using bvo::updater::UnwritableFolder;

class tst_UnwritableFolder : public QObject
{
    Q_OBJECT

private slots:
    void beyondRights_data();
    void beyondRights();
};

void tst_UnwritableFolder::beyondRights_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("below"); // the folder asked about, below the case's folder
    QTest::addColumn<bool>("beyond");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a folder anyone may write") << "plain" << "game" << false << false << "";
    // Only game is created, so for a path below it the answer has to come from the nearest folder
    // that exists.
    QTest::newRow("a missing folder where one may be made") << "plain" << "game/not/yet" << false << false << "";
    // Another user's rights may help there: that is what elevation is for.
    QTest::newRow("a folder of another user's") << "locked" << "game" << false << false << "";
    QTest::newRow("a read-only disk") << "read-only" << "game" << true << true << "Read-only file system";
    QTest::newRow("a missing folder on a read-only disk") << "read-only" << "game/not/yet" << true << true
                                                          << "Read-only file system";
    QTest::newRow("an immutable folder") << "immutable" << "game" << true << false << "Operation not permitted";
}

// Asking for administrator rights helps only where they change something.
void tst_UnwritableFolder::beyondRights()
{
    QFETCH(QString, kind);
    QFETCH(QString, below);
    QFETCH(bool, beyond);
    QFETCH(bool, readOnly);
    QFETCH(QString, cause);
    const QTemporaryDir dir;
    const QString game = dir.filePath("game");
    QVERIFY(QDir().mkpath(game));
    // Set before the folder is changed, so it also runs when a check or a skip leaves the test
    // early. Being declared after dir, it runs before dir is removed, which a mounted or immutable
    // folder would prevent.
    const auto undo = qScopeGuard([&] {
        if (kind == "immutable")
            QProcess::execute("chattr", {"-i", game});
        if (kind == "read-only")
            QProcess::execute("umount", {game});
        QFile::setPermissions(game, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (kind != "plain" && kind != "locked" && geteuid() != 0)
        QSKIP("mounting a disk or making a folder immutable needs root");
    if (kind == "locked") {
        // Permission bits don't hold root back, so the folder would not be locked for it.
        if (geteuid() == 0)
            QSKIP("root may write in another user's folder");
        // Taking away the owner's write bit stands in for a folder of another user's: in both
        // cases it is permissions that refuse the write.
        QVERIFY(QFile::setPermissions(game, QFile::ReadOwner | QFile::ExeOwner));
    } else if (kind == "read-only") {
        // Any result but 0 skips the row, including the negative ones QProcess gives when mount
        // can't be started.
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", game}) != 0)
            QSKIP("this machine does not let the test mount a tmpfs");
    } else if (kind == "immutable") {
        if (QProcess::execute("chattr", {"+i", game}) != 0)
            QSKIP("chattr +i is not available on this file system");
    }

    QString said;
    bool onReadOnlyDisk = false;
    QCOMPARE(UnwritableFolder::beyondRights(dir.filePath(below), &said, &onReadOnlyDisk), beyond);
    // The cause and the disk flag are compared only for a true answer; in the other rows their
    // columns are mere fillers.
    if (!beyond)
        return;
    QCOMPARE(onReadOnlyDisk, readOnly);
    QCOMPARE(said, cause);
}

QTEST_GUILESS_MAIN(tst_UnwritableFolder)
#include "tst_UnwritableFolder.moc"
