#include <TestFiles.h>

#include <vornik/Filesystem.h>
#include <vornik/FolderPrune.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using bvo::FolderPrune;

// What a prune takes out of a folder and what it leaves: the entries its
// rule keeps, the folders that hold them, and everything a link leads to.
class tst_FolderPrune : public QObject
{
    Q_OBJECT

private slots:
    void prune_data();
    void prune();
    void folderReachedThroughALinkIsRefused();
    void folderOfAnotherUserIsRefused();
    void deepTreesArePruned();
};

namespace {

// Keeps the entries whose relative paths are listed.
FolderPrune::Keep keeping(const QStringList& kept)
{
    return [kept](const bvo::Filesystem::ExploredEntry& entry) {
        return kept.contains(QFile::decodeName(entry.relativePath()));
    };
}

} // namespace

void tst_FolderPrune::prune_data()
{
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("left"); // entriesByBytes() of the folder after
    QTest::newRow("nothing kept")
        << QStringList() << QStringList();
    QTest::newRow("a file kept, its folder with it")
        << QStringList{"b/c"} << QStringList{"b/c"};
    QTest::newRow("a folder kept stays whole")
        << QStringList{"b"} << QStringList{"b/c", "b/d", "b/empty/"};
    QTest::newRow("links go, never what they lead to")
        << QStringList{"a"} << QStringList{"a"};
    QTest::newRow("a link kept stays")
        << QStringList{"to-folder"} << QStringList{"to-folder"};
}

// The folder holds a, b/c, b/d, b/empty/, a link to a file outside and one
// to a folder outside; what they lead to is never touched.
void tst_FolderPrune::prune()
{
    QFETCH(QStringList, kept);
    QFETCH(QStringList, left);
    QTemporaryDir base;
    const QString top = base.filePath("top");
    QVERIFY(writeFile(top + "/a", "a") && writeFile(top + "/b/c", "c") && writeFile(top + "/b/d", "d"));
    QVERIFY(QDir().mkpath(top + "/b/empty"));
    QVERIFY(writeFile(base.filePath("outside/file"), "outside") && writeFile(base.filePath("outside/folder/x"), "x"));
    QVERIFY(QFile::link(base.filePath("outside/file"), top + "/to-file"));
    QVERIFY(QFile::link(base.filePath("outside/folder"), top + "/to-folder"));

    QVERIFY2(FolderPrune::run(top, keeping(kept)), qPrintable(bvo::Filesystem::lastError()));
    QStringList found;
    for (const QByteArray& entry : entriesByBytes(QFile::encodeName(top)).keys())
        found << QFile::decodeName(entry);
    QCOMPARE(found, left);
    QVERIFY2(QFileInfo(top).isDir(), "the folder itself stays");
    QCOMPARE(readFile(base.filePath("outside/file")), QByteArray("outside"));
    QCOMPARE(readFile(base.filePath("outside/folder/x")), QByteArray("x"));
}

void tst_FolderPrune::folderReachedThroughALinkIsRefused()
{
    QTemporaryDir base;
    QVERIFY(writeFile(base.filePath("real/a"), "a"));
    QVERIFY(QFile::link(base.filePath("real"), base.filePath("link")));
    QVERIFY(!FolderPrune::run(base.filePath("link"), keeping({})));
    // The system says ENOTDIR for a link opened as a folder without following it.
    QVERIFY2(bvo::Filesystem::lastErrorNumber() == ENOTDIR || bvo::Filesystem::lastErrorNumber() == ELOOP,
             qPrintable(bvo::Filesystem::lastError()));
    QCOMPARE(readFile(base.filePath("real/a")), QByteArray("a"));
}

void tst_FolderPrune::folderOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("a folder of another user needs root");
    QTemporaryDir base;
    QVERIFY(makeOwnedFolder(base.filePath("theirs"), 65534, 0755));
    QVERIFY(writeFile(base.filePath("theirs/a"), "a"));
    QVERIFY(!FolderPrune::run(base.filePath("theirs"), keeping({})));
    QVERIFY2(bvo::Filesystem::lastError().contains("belongs to another user"),
             qPrintable(bvo::Filesystem::lastError()));
    QCOMPARE(readFile(base.filePath("theirs/a")), QByteArray("a"));
}

// Deeper than a path may name: the walk goes by descriptors.
void tst_FolderPrune::deepTreesArePruned()
{
    QTemporaryDir base;
    const QByteArray top = QFile::encodeName(base.filePath("top"));
    QVERIFY(writeFile(base.filePath("top/kept"), "k"));
    QVERIFY(makeNestedFolders(top, 600, "level", "deepest"));
    QVERIFY2(FolderPrune::run(base.filePath("top"), keeping({"kept"})), qPrintable(bvo::Filesystem::lastError()));
    QCOMPARE(entriesByBytes(top).keys(), QList<QByteArray>{"kept"});
}

QTEST_GUILESS_MAIN(tst_FolderPrune)
#include "tst_FolderPrune.moc"
