#include "FolderProblem.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using bvo::updater::FolderProblem;

class tst_FolderProblem : public QObject
{
    Q_OBJECT

private slots:
    void make_data();
    void make();
    void folderOfAnotherUser();
};

void tst_FolderProblem::make_data()
{
    QTest::addColumn<QString>("file");    // a file written first, relative to the case's folder; none when empty
    QTest::addColumn<QString>("folder");  // the folder asked for
    QTest::addColumn<QString>("refused"); // the path named; empty when the folder is usable
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("advice");
    const QString moveIt = "A file stands where a folder should be: move that file away or rename it, then start the "
                           "updater again.";
    QTest::newRow("missing folders are made") << QString() << "Brenvo/osmero-updater/logs" << QString() << QString()
                                              << QString();
    QTest::newRow("a folder that is there") << "Brenvo/osmero-updater/keep" << "Brenvo/osmero-updater" << QString()
                                            << QString() << QString();
    QTest::newRow("a file where the folder should be")
        << "Brenvo/osmero-updater" << "Brenvo/osmero-updater" << "Brenvo/osmero-updater" << "Not a directory" << moveIt;
    QTest::newRow("a file where a folder above it should be")
        << "Brenvo" << "Brenvo/osmero-updater/logs" << "Brenvo" << "Not a directory" << moveIt;
}

// Every user, root too, meets a file in the way: the problem names the
// folder asked, the file and the system's word, and what to do.
void tst_FolderProblem::make()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, refused);
    QFETCH(QString, reason);
    QFETCH(QString, advice);
    QTemporaryDir dir;
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath(file), "in the way"));
    const QString asked = dir.filePath(folder);
    const FolderProblem problem = FolderProblem::make(asked);
    if (refused.isEmpty()) {
        QVERIFY2(problem.isNull(), qPrintable(problem.text()));
        QVERIFY(QFileInfo(asked).isDir());
        return;
    }
    QVERIFY(!problem.isNull());
    QCOMPARE(problem.folder(), asked);
    QCOMPARE(problem.path(), dir.filePath(refused));
    QCOMPARE(problem.headline(), "The updater can not keep its files in " + asked + ".");
    QCOMPARE(problem.reason(), dir.filePath(refused) + ": " + reason);
    QCOMPARE(problem.advice(), advice);
    QCOMPARE(problem.text(), problem.headline() + "\n" + problem.reason() + "\n" + problem.advice());
    QCOMPARE(readFile(dir.filePath(file)), QByteArray("in the way"));
}

// The folder left by a run as root, seen by its player: it names its owner
// and what the player can ask for.
void tst_FolderProblem::folderOfAnotherUser()
{
    if (geteuid() == 0)
        QSKIP("root may write in every user's folder");
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("Brenvo")));
    QVERIFY(QFile::setPermissions(dir.filePath("Brenvo"), QFile::ReadOwner | QFile::ExeOwner));
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir.filePath("Brenvo"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const FolderProblem problem = FolderProblem::make(dir.filePath("Brenvo/osmero-updater"));
    QCOMPARE(problem.path(), dir.filePath("Brenvo"));
    QCOMPARE(problem.reason(), dir.filePath("Brenvo") + ": Permission denied");
    QCOMPARE(problem.advice(), QString("Give your user the right to write in that folder, then start the updater "
                                       "again."));
}

QTEST_GUILESS_MAIN(tst_FolderProblem)
#include "tst_FolderProblem.moc"
