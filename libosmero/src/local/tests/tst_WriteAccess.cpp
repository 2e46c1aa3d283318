#include "local/WriteAccess.h"

#include <TestFiles.h>

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace bvo::osmero;

// Whether an update may write a game directory, and why not.
class tst_WriteAccess : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void checkFile_data();
    void checkFile();
};

void tst_WriteAccess::check_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("checked"); // relative to the test's directory
    QTest::addColumn<QString>("refused"); // the path the reason names; empty: allowed
    QTest::addColumn<int>("error");
    QTest::newRow("a directory of ours") << "directory" << "game" << QString() << 0;
    QTest::newRow("missing, in a directory of ours") << "directory" << "game/sub/dir" << QString() << 0;
    QTest::newRow("a file") << "file" << "game" << "game" << ENOTDIR;
    QTest::newRow("missing, below a file") << "file" << "game/sub" << "game/sub" << ENOTDIR;
    // Root writes in any directory: only another user meets this one (and
    // osmero-update's failure table does, as nobody).
    QTest::newRow("a directory closed to writing") << "read-only" << "game" << "game" << EACCES;
    QTest::newRow("missing, in a directory closed to writing") << "read-only" << "game/sub" << "game" << EACCES;
}

void tst_WriteAccess::check()
{
    QFETCH(QString, layout);
    QFETCH(QString, checked);
    QFETCH(QString, refused);
    QFETCH(int, error);
    if (layout == "read-only" && geteuid() == 0)
        QSKIP("root may write in any directory");
    QTemporaryDir dir;
    const QString game = dir.filePath("game");
    if (layout == "file")
        QVERIFY(writeFile(game, "x"));
    else
        QVERIFY(QDir().mkpath(game));
    if (layout == "read-only")
        QVERIFY(QFile::setPermissions(game, QFile::ReadOwner | QFile::ExeOwner));

    QString reason;
    const bool allowed = WriteAccess::check(dir.filePath(checked), &reason);
    QFile::setPermissions(game, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(allowed, refused.isEmpty());
    if (!allowed)
        QCOMPARE(reason, dir.filePath(refused) + ": " + QString::fromLocal8Bit(std::strerror(error)));
}

void tst_WriteAccess::checkFile_data()
{
    QTest::addColumn<QString>("checked"); // relative to the test's directory, which holds "game/file"
    QTest::addColumn<QString>("refused"); // the path the reason names; empty: allowed
    QTest::addColumn<int>("error");
    QTest::newRow("a file of ours") << "game/file" << QString() << 0;
    QTest::newRow("missing, in a directory of ours") << "game/other" << QString() << 0;
    QTest::newRow("missing, below a file") << "game/file/sub" << "game/file" << ENOTDIR;
    // Root writes any file: only another user meets these (and
    // osmero-update's table of refused writes does, as nobody).
    QTest::newRow("a file closed to writing") << "game/closed" << "game/closed" << EACCES;
}

void tst_WriteAccess::checkFile()
{
    QFETCH(QString, checked);
    QFETCH(QString, refused);
    QFETCH(int, error);
    if (error == EACCES && geteuid() == 0)
        QSKIP("root may write any file");
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("game/file"), "x"));
    QVERIFY(writeFile(dir.filePath("game/closed"), "x"));
    QVERIFY(QFile::setPermissions(dir.filePath("game/closed"), QFile::ReadOwner));

    QString reason;
    QCOMPARE(WriteAccess::checkFile(dir.filePath(checked), &reason), refused.isEmpty());
    if (!refused.isEmpty())
        QCOMPARE(reason, dir.filePath(refused) + ": " + QString::fromLocal8Bit(std::strerror(error)));
}

QTEST_GUILESS_MAIN(tst_WriteAccess)
#include "tst_WriteAccess.moc"
