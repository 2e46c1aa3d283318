/*
 * Builds one directory layout per data row in a temporary folder and checks what
 * isRemovableProjectDirectory() says about it. The keyword in the "layout" column selects the
 * branch that makes the files, folders and links, and may also change the path that is asked
 * about. The ConfinedFilesystem is set up on that same path afterwards, so it sees the finished
 * layout, except in the "swapped" row, which changes the disk once more.
 */
#include "local/ProjectDirectory.h"

#include <TestFiles.h>
#include <vornik/ConfinedFilesystem.h>

#include <QtTest>

using namespace bvo::osmero;

// Which directories an uninstallation may remove whole.
class tst_ProjectDirectory : public QObject
{
    Q_OBJECT

private slots:
    void removableProjectDirectory_data();
    void removableProjectDirectory();
};

void tst_ProjectDirectory::removableProjectDirectory_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("removable");
    QTest::newRow("a project") << "project" << true;
    QTest::newRow("a link to a project") << "link to project" << true;
    QTest::newRow("no system directory") << "plain" << false;
    QTest::newRow("system directory is a file") << "file" << false;
    QTest::newRow("system directory is a link") << "linked system" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("the root") << "root" << false;
    QTest::newRow("a link to the root") << "link to root" << false;
    QTest::newRow("empty path") << "empty" << false;
    QTest::newRow("a project linked in after the folder was opened") << "swapped" << false;
}

void tst_ProjectDirectory::removableProjectDirectory()
{
    QFETCH(QString, layout);
    QFETCH(bool, removable);
    QTemporaryDir dir;
    const QString game = dir.filePath("game");
    // The "missing" row matches no branch below, so its path keeps naming a folder that was not
    // made.
    QString path = game;
    if (layout == "project" || layout == "link to project") {
        QVERIFY(QDir().mkpath(game + "/.osmero"));
        if (layout == "link to project") {
            path = dir.filePath("shortcut");
            QVERIFY(QFile::link(game, path));
        }
    } else if (layout == "plain") {
        QVERIFY(writeFile(game + "/data.bin", "x"));
    } else if (layout == "file") {
        QVERIFY(writeFile(game + "/.osmero", "x"));
    } else if (layout == "linked system") {
        // The link leads to a real directory, so the link itself is the one thing that can turn
        // the answer to false.
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere/.osmero")));
        QVERIFY(QDir().mkpath(game));
        QVERIFY(QFile::link(dir.filePath("elsewhere/.osmero"), game + "/.osmero"));
    } else if (layout == "root") {
        path = "/";
    } else if (layout == "link to root") {
        path = dir.filePath("root");
        QVERIFY(QFile::link("/", path));
    } else if (layout == "empty") {
        path = QString();
    } else if (layout == "swapped") {
        QVERIFY(QDir().mkpath(game) && QDir().mkpath(dir.filePath("other/.osmero")));
    }
    bvo::ConfinedFilesystem::Directories folders;
    folders << QSharedPointer<const bvo::ConfinedDirectory>::create(path);
    const bvo::ConfinedFilesystem files(folders);
    if (layout == "swapped") {
        // The folder has to be opened before the swap. Afterwards the same path leads to "other",
        // which does hold a .osmero directory, and the answer must still be false.
        QVERIFY(folders.first()->open());
        QVERIFY(QDir().rename(game, game + ".moved") && QFile::link(dir.filePath("other"), game));
    }
    QCOMPARE(ProjectDirectory::isRemovableProjectDirectory(files, path), removable);
}

QTEST_GUILESS_MAIN(tst_ProjectDirectory)
#include "tst_ProjectDirectory.moc"
