/*
 * Tests the helpers that an update uses to compare a project's tree with its folder on disk:
 * putting file records into a tree, scanning the folder, copying a tree, and turning tree paths
 * into disk paths. Tree tests start from an empty root or a small sample and feed it through
 * update_tree(). Scan tests lay out real files and links in a temporary directory, call
 * explore_project_directory(), mostly through scanned(), and compare the keys of the result, which
 * are paths relative to the folder. The final test sets file attributes through DirectFileActions
 * and reads the permissions back.
 */
#include "local/DirectFileActions.h"
#include "local/UpdateUtils.h"

#include <bvo/osmero/RunRights.h>
#include <vornik/ConfinedDirectory.h>

#include <DescriptorLimit.h>
#include <HostilePaths.h>
#include <LinkedDirectory.h>
#include <LogCapture.h>
#include <PeakMemory.h>
#include <TestFiles.h>

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <stdio.h>

using namespace bvo::osmero;

namespace {

ProjectTree rootOnly()
{
    return ProjectTree(ProjectNode::createDirectory(QString()));
}

// A file record, type 1, with every field other than path and size fixed, so that tests can check
// that the metadata arrives in a node and survives a copy.
ProjectNodeInfo record(const QString& path, quint32 size)
{
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.size = size;
    info.hash = "0123456789abcdef";
    info.version = bvo::VersionNumber("2.1");
    info.modificationDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    info.component = "base";
    info.flags = ProjectNode::FileIsExtra;
    return info;
}

// The scan of the folder at `path`, opened as a run opens its game folder.
QHash<QString, ProjectNodeInfoLight> scanned(const QString& path, const QStringList& patterns,
                                             const QSet<QString>& deepFolders = QSet<QString>())
{
    const bvo::ConfinedDirectory folder(QDir(path).absolutePath());
    return update_utils::explore_project_directory(folder, patterns, deepFolders);
}

} // namespace

class tst_UpdateUtils : public QObject
{
    Q_OBJECT

private slots:
    void dateTolerance_data();
    void dateTolerance();
    void updateTreeCreatesDirectories();
    void updateTreeRefreshesExistingNode();
    void updateTreeReplacesTheOtherKind();
    void updateTreeWithoutRoot();
    void updateTreeRefusesEscapingPaths_data();
    void updateTreeRefusesEscapingPaths();
    void exploreSkipsPatterns();
    void exploreKeepsNamesThatAreNoText();
    void exploreKeepsAByteOrderMark();
    void exploreFollowsLinksThatStayInside_data();
    void exploreFollowsLinksThatStayInside();
    void exploreNeverFollowsAFlippedLinkOut();
    void exploreLeavesOutFoldersTooDeep_data();
    void exploreLeavesOutFoldersTooDeep();
    void deepFoldersOfTheTree_data();
    void deepFoldersOfTheTree();
    void copyTreeLeavesOut_data();
    void copyTreeLeavesOut();
    void copyTreeKeepsNodes();
    void copyTreeOfNullTree();
    void projectFilePath_data();
    void projectFilePath();
    void projectFilePathRefusesHostilePaths();
    void setAttributes_data();
    void setAttributes();
};

void tst_UpdateUtils::dateTolerance_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same time") << qint64(0) << true;
    QTest::newRow("1499 ms later") << qint64(1499) << true;
    QTest::newRow("1499 ms earlier") << qint64(-1499) << true;
    QTest::newRow("1500 ms later") << qint64(1500) << false;
    QTest::newRow("1500 ms earlier") << qint64(-1500) << false;
}

void tst_UpdateUtils::dateTolerance()
{
    QFETCH(qint64, offset);
    QFETCH(bool, equal);
    // The 800 ms make the offsets cross whole seconds. Adding 1499 ms gives 05:06:09.299, whose
    // seconds differ by two from 05:06:07, and the dates must still count as equal.
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 800), Qt::UTC);
    QCOMPARE(update_utils::date_approximately_equals(t, t.addMSecs(offset)), equal);
}

void tst_UpdateUtils::updateTreeCreatesDirectories()
{
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record("a/b/c", 5), tree);
    QVERIFY(tree.find("a") && !tree.find("a")->isFile());
    QVERIFY(tree.find("a/b") && !tree.find("a/b")->isFile());
    const ProjectNode* c = tree.find("a/b/c");
    QVERIFY(c && c->isFile());
    QCOMPARE(c->size(), 5u);
    QCOMPARE(c->hash(), QByteArray("0123456789abcdef"));
    QCOMPARE(c->version(), bvo::VersionNumber("2.1"));
    QCOMPARE(c->componentName(), QByteArray("base"));
    QCOMPARE(int(c->flags()), int(ProjectNode::FileIsExtra));

    // An empty path names the root and no child, so the record adds nothing: "a" stays the only
    // entry at the top.
    update_utils::update_tree(record("", 1), tree);
    QCOMPARE(tree.root()->childrenCount(), 1);
}

void tst_UpdateUtils::updateTreeRefreshesExistingNode()
{
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record("d", 1), tree);
    // The address is kept to show that a second record for the same path updates the node in place
    // instead of putting a new one there.
    const ProjectNode* before = tree.find("d");
    update_utils::update_tree(record("d", 9), tree);
    const ProjectNode* d = tree.find("d");
    QCOMPARE(d, before);
    QVERIFY(d->isFile());
    QCOMPARE(d->name(), QStringLiteral("d"));
    QCOMPARE(d->size(), 9u);
    QCOMPARE(tree.root()->childrenCount(), 1);
}

// A file that replaced a folder, or a folder that replaced a file: the
// node takes the new kind, and a folder's nodes go with it.
void tst_UpdateUtils::updateTreeReplacesTheOtherKind()
{
    ProjectTree tree = rootOnly();
    // "d" begins as an empty folder and "folder" as one with contents, so the change to a file is
    // tested with and without nodes to drop.
    tree.root()->addChild(ProjectNode::createDirectory("d"));
    update_utils::update_tree(record("folder/inside/a", 1), tree);
    update_utils::update_tree(record("folder/b", 2), tree);
    update_utils::update_tree(record("file", 3), tree);

    update_utils::update_tree(record("d", 9), tree);
    update_utils::update_tree(record("folder", 4), tree);
    // "file" is a file up to here. A path that goes on below it forces it to become a folder.
    update_utils::update_tree(record("file/now/below", 5), tree);

    QVERIFY(tree.find("d")->isFile());
    QCOMPARE(tree.find("d")->size(), 9u);
    QVERIFY(tree.find("folder")->isFile());
    QCOMPARE(tree.find("folder")->childrenCount(), 0);
    QVERIFY(!tree.find("file")->isFile());
    QVERIFY(!tree.find("file/now")->isFile());
    QCOMPARE(tree.find("file/now/below")->size(), 5u);
    // Still just "d", "folder" and "file": the changed nodes replaced the old ones instead of
    // being added beside them.
    QCOMPARE(tree.root()->childrenCount(), 3);

    ProjectNodeInfo folder = record("file", 0);
    // Type 2 is a folder. "file" already is one by now, so this record brings no change of kind
    // and must not drop the nodes below.
    folder.type = 2;
    update_utils::update_tree(folder, tree);
    QVERIFY2(tree.find("file/now/below"), "a folder's own record keeps what it holds");
}

void tst_UpdateUtils::updateTreeWithoutRoot()
{
    LogCapture log;
    ProjectTree tree;
    update_utils::update_tree(record("a", 1), tree);
    QVERIFY(tree.isNull());
    QVERIFY(log.contains("update_tree() Root is Null", 5));
}

void tst_UpdateUtils::updateTreeRefusesEscapingPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("file beside the project") << "../notes.txt" << true;
    QTest::newRow("two levels up") << "../../etc/passwd" << false;
    QTest::newRow("up inside a path") << "a/../../b" << false;
    QTest::newRow("current directory") << "a/./b" << false;
    QTest::newRow("line feed") << "a/b\nc" << false;
    QTest::newRow("field separator") << "a/b|c" << false;
    // The text is put together from parts because a plain string literal would end at the NUL, and
    // the row would then test just "a/b".
    QTest::newRow("NUL") << QString("a/b") + QChar(0) + "c" << false;
}

void tst_UpdateUtils::updateTreeRefusesEscapingPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    LogCapture log;
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record(path, 1), tree);
    // A refused path must leave no trace at all. For "a/../../b" that means that even the harmless
    // first folder "a" is not created.
    QCOMPARE(tree.root()->childrenCount() > 0, accepted);
    QCOMPARE(log.contains("update_tree() Refusing node path", 4), !accepted);
}

void tst_UpdateUtils::exploreSkipsPatterns()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(root.mkpath(".osmero/script"));
    QVERIFY(root.mkpath("data/maps"));
    QVERIFY(writeFile(dir.filePath(".osmero/project_tree"), "x"));
    QVERIFY(writeFile(dir.filePath("data/maps/a.bin"), "12345"));
    QVERIFY(writeFile(dir.filePath("data/.hidden"), ""));
    QVERIFY(QFile::setPermissions(dir.filePath("data/maps/a.bin"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const auto found = scanned(root.path(), {".osmero/*"});
    // A QHash returns its keys in no particular order, so they are sorted before being compared
    // with a fixed list.
    QStringList keys = found.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{".osmero", "data", "data/.hidden", "data/maps", "data/maps/a.bin"}));
    const ProjectNodeInfoLight a = found.value("data/maps/a.bin");
    QCOMPARE(a.type, 1);
    QCOMPARE(a.size, 5u);
    QCOMPARE(a.modificationDate, QFileInfo(dir.filePath("data/maps/a.bin")).lastModified());
    QVERIFY(a.flags.testFlag(ProjectNode::FileIsExecutable));
    QVERIFY(found.value("data/.hidden").flags.testFlag(ProjectNode::FileIsHidden));
    QCOMPARE(found.value("data/maps").type, 2);
}

// A name that is not UTF-8 is in the scan under its escaped text, which
// neither a tree's path nor another name takes, with what lies there.
void tst_UpdateUtils::exploreKeepsNamesThatAreNoText()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // These names are not valid UTF-8, so they are created and removed as raw bytes. The guard is
    // declared after the temporary directory and therefore runs before that directory's own
    // cleanup.
    const auto removeAll = qScopeGuard([&] { removeTreeAt(root); });
    QVERIFY(writeFileAt(root + "data/partie\xe9.sav", "12345"));
    // This name really contains a backslash followed by "xe9", the very text that the byte E9 in
    // the name above is escaped to. The scan doubles a real backslash, which keeps the two keys
    // apart, and the sizes 1 and 5 show which file is which.
    QVERIFY(writeFileAt(root + "data/partie\\xe9.sav", "1"));
    QVERIFY(writeFileAt(root + "d\xff/e.txt", "123"));
    QVERIFY(writeFileAt(root + ".osmero/caf\xe9", ""));

    const auto found = scanned(dir.path(), {".osmero/*"});
    QStringList keys = found.keys();
    keys.sort();
    // In this order a backslash comes before the small letters: "d\xff" goes ahead of "data", and
    // the name with the doubled backslash ahead of the one with a single backslash.
    QCOMPARE(keys, (QStringList{".osmero", "d\\xff", "d\\xff/e.txt", "data", "data/partie\\\\xe9.sav",
                                "data/partie\\xe9.sav"}));
    QCOMPARE(found.value("data/partie\\xe9.sav").size, 5u);
    QCOMPARE(found.value("data/partie\\xe9.sav").type, 1);
    QCOMPARE(found.value("data/partie\\\\xe9.sav").size, 1u);
    QCOMPARE(found.value("d\\xff").type, 2);
    QCOMPARE(found.value("d\\xff/e.txt").size, 3u);
}

// A name that begins with a byte order mark keeps it in the scan: the
// player's file is not the game's file of the same name without it.
void tst_UpdateUtils::exploreKeepsAByteOrderMark()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    QVERIFY(writeFileAt(root + "readme.txt", "game"));
    QVERIFY(writeFileAt(root + "\xef\xbb\xbfreadme.txt", "player's"));
    QVERIFY(writeFileAt(root + "\xef\xbb\xbfsaves/slot", "1"));
    // Here the mark is the whole name. A scan that strips it would be left with an empty name.
    QVERIFY(writeFileAt(root + "\xef\xbb\xbf", "22"));

    const auto found = scanned(dir.path(), {".osmero/*"});
    // U+FEFF is the character that the bytes EF BB BF encode in UTF-8.
    const QString mark(QChar(0xFEFF));
    QStringList keys = found.keys();
    keys.sort();
    QStringList expected{"readme.txt", mark + "readme.txt", mark + "saves", mark + "saves/slot", mark};
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(found.value("readme.txt").size, 4u);
    QCOMPARE(found.value(mark + "readme.txt").size, 8u);
    QCOMPARE(found.value(mark).size, 2u);
}

void tst_UpdateUtils::exploreFollowsLinksThatStayInside_data()
{
    QTest::addColumn<QStringList>("links"); // "link=target" inside the project, beside LinkedDirectory's
    QTest::addColumn<QStringList>("found"); // what the scan holds besides LinkedDirectory's inside entries
    QTest::addColumn<QStringList>("absent");
    const QStringList outward{"out", "out_abs", "up", "file_out", "dangling_out", "loop", "inside/back", "in/back"};
    QTest::newRow("inward links are what they lead to, outward ones nothing")
        << QStringList() << QStringList{"in/kept.txt", "in_abs/kept.txt", "file_in"}
        << outward + QStringList{"out/secret.txt", "in/back/secret.txt"};
    // From inside/deep the target ../.. is the project folder itself. The link is listed as an
    // entry, but going into it would begin the same walk again. The second path reaches the same
    // link through "in".
    QTest::newRow("a link to a directory holding it is not entered")
        << QStringList{"inside/deep/top=../.."} << QStringList{"inside/deep/top", "in/deep/top"}
        << QStringList{"inside/deep/top/inside", "inside/deep/top/in"};
    // Starting in x, to_y leads to y, and the to_x found there leads back to x. So x/to_y/to_x is
    // listed, but the round must not begin again as x/to_y/to_x/to_y/to_x.
    QTest::newRow("links leading to each other are entered once each way")
        << QStringList{"x/to_y=../y", "y/to_x=../x"} << QStringList{"x/to_y/to_x", "y/to_x/to_y"}
        << QStringList{"x/to_y/to_x/to_y/to_x", "y/to_x/to_y/to_x/to_y"};
    QTest::newRow("a link to / is nothing") << QStringList{"zz=/"} << QStringList() << QStringList{"zz", "zz/etc"};
    QTest::newRow("a link to an inward link is what the last leads to")
        << QStringList{"chain=in"} << QStringList{"chain/kept.txt"} << QStringList();
    QTest::newRow("a link to an outward link is nothing")
        << QStringList{"chain=out"} << QStringList() << QStringList{"chain", "chain/secret.txt"};
}

// The scan sees what the update operations may act on: through a link that
// stays inside, the files it leads to; through one that leads out, nothing.
void tst_UpdateUtils::exploreFollowsLinksThatStayInside()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, found);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    const LinkedDirectory linked(dir.filePath("game"));
    QVERIFY(linked.isValid());
    for (const QString& link : links) {
        const QString name = link.section('=', 0, 0);
        QVERIFY(QDir().mkpath(QFileInfo(linked.projectPath(name)).absolutePath()));
        // The target is created first, relative to the link's folder, so that the new link does
        // not dangle. For "x/to_y=../y" this makes the folder y before y/to_x is handled.
        QVERIFY(QDir().mkpath(QFileInfo(linked.projectPath(name)).absolutePath() + "/" + link.section('=', 1)));
        // The target is stored in the link as written, so a relative one is resolved from the
        // folder that holds the link.
        QVERIFY(QFile::link(link.section('=', 1), linked.projectPath(name)));
    }

    const auto disk = scanned(linked.project(), {});
    // These entries come from LinkedDirectory and must be in the scan whichever links a row adds.
    for (const QString& path : found + QStringList{"inside", "inside/kept.txt", "in", "in_abs"})
        QVERIFY2(disk.contains(path), qPrintable(path + " missing from " + QStringList(disk.keys()).join(' ')));
    for (const QString& path : absent)
        QVERIFY2(!disk.contains(path), qPrintable(path));
    QCOMPARE(disk.value("in").type, 2);
    // A link to a file is reported with the type, size and date of the file it leads to, not with
    // those of the link.
    const ProjectNodeInfoLight file = disk.value("file_in");
    QCOMPARE(file.type, 1);
    QCOMPARE(file.size, 4u);
    QCOMPARE(file.modificationDate, QFileInfo(linked.projectPath("inside/kept.txt")).lastModified());
}

// The player flips a link of the game between a folder of the game and one
// outside, over and over, while the scan runs: whatever the link is when
// the scan looks at it, and when it follows it, nothing outside is read.
// The scans go on until enough of them met a flip: on a busy machine the
// two threads may take turns for long stretches.
void tst_UpdateUtils::exploreNeverFollowsAFlippedLinkOut()
{
    // Raced is the number of scans that must have met a flip, and MostScans bounds the loop in
    // case the two threads rarely overlap.
    constexpr int Raced = 200;
    constexpr int MostScans = 50000;
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("game/data/a.bin"), "a"));
    QVERIFY(writeFile(dir.filePath("vault/secret.txt"), "secret"));
    QVERIFY(QFile::link("data", dir.filePath("game/zz")));
    QVERIFY(QFile::link(dir.filePath("vault"), dir.filePath("flipped")));
    const QByteArray zz = QFile::encodeName(dir.filePath("game/zz"));
    const QByteArray flipped = QFile::encodeName(dir.filePath("flipped"));
    std::atomic<bool> stop{false};
    std::atomic<qint64> flips{0};
    std::atomic<int> failure{0};
    std::thread player([&] {
        while (!stop) {
            // RENAME_EXCHANGE swaps the two names in one atomic step. At every moment game/zz
            // exists and is either the link to data or the link to the vault, so the scan cannot
            // merely find it missing.
            if (::renameat2(AT_FDCWD, zz.constData(), AT_FDCWD, flipped.constData(), RENAME_EXCHANGE) != 0) {
                // The exchange can fail, for example on a file system that does not support it.
                // The error is handed to the main thread, which would otherwise wait without end
                // for the first flip.
                failure = errno;
                return;
            }
            ++flips;
        }
    });
    const auto stopPlayer = [&] {
        stop = true;
        // This function is called once by hand and once more by the guard. The second time the
        // thread is already joined, and joining it again would throw.
        if (player.joinable())
            player.join();
    };
    // A failed QVERIFY returns from the test at once. Destroying a thread that is still joinable
    // ends the whole program, so the guard stops and joins it on every way out.
    const auto stopped = qScopeGuard(stopPlayer);

    while (flips == 0 && failure == 0)
        std::this_thread::yield();
    QVERIFY2(failure == 0, std::strerror(failure));
    const bvo::ConfinedDirectory game(dir.filePath("game"));
    int raced = 0;
    int scans = 0;
    QStringList read;
    for (; raced < Raced && scans < MostScans; ++scans) {
        // The counter is read before the scan and compared after it. If it has grown, at least one
        // flip happened in between and the scan counts as raced.
        const qint64 before = flips;
        const auto found = update_utils::explore_project_directory(game, {});
        raced += flips > before ? 1 : 0;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            // Through zz the scan may reach data/a.bin, under the key zz/a.bin, or nothing. Any
            // other key below zz, such as zz/secret.txt, was read in the vault.
            if (it.key().startsWith("zz/") && it.key() != "zz/a.bin")
                read << it.key();
        }
        // The race must not cost the scan its ordinary results: the file reached without a link
        // has to be there each time.
        QVERIFY2(found.contains("data/a.bin"), qPrintable(QStringList(found.keys()).join(' ')));
    }
    stopPlayer();
    read.removeDuplicates();
    QVERIFY2(read.isEmpty(), qPrintable("read outside the game: " + read.join(", ")));
    // Without enough raced scans the empty list above would prove little, so running out of scans
    // fails the test.
    QVERIFY2(raced == Raced, qPrintable(QStringLiteral("%1 of %2 scans met a flip (%3 flips)")
                                            .arg(raced)
                                            .arg(scans)
                                            .arg(qint64(flips))));
}

void tst_UpdateUtils::exploreLeavesOutFoldersTooDeep_data()
{
    QTest::addColumn<int>("levels");         // of folders, each in the one before
    QTest::addColumn<QByteArray>("below");   // the name of those below the 256th, "d" above
    QTest::addColumn<bool>("treeHoldsThem"); // the game's tree has a file in the deepest
    QTest::addColumn<QString>("leftOut");    // the folder left out, as the line names it; empty: none
    // The expected path is the first folder past the limit, the 257th, and not the deepest one.
    QTest::newRow("the player's folders 20,000 deep")
        << 20000 << QByteArray("d") << false << QString::fromLatin1(nestedPath(257, "d"));
    QTest::newRow("256 levels, all scanned") << 256 << QByteArray("d") << false << QString();
    QTest::newRow("deeper folders that the game's tree holds") << 300 << QByteArray("d") << true << QString();
    // The name holds an escape character, which the log line must show as the text \x1b. With 258
    // levels, two folders have this name, and the first of them is the one left out.
    QTest::newRow("the name of the folder left out escaped")
        << 258 << QByteArray("e\x1bx") << false << QString::fromLatin1(nestedPath(256, "d") + "/e\\x1bx");
}

// A player may nest folders without end, far past what a path names: the
// scan goes 256 levels down, leaves out a deeper folder that the game's tree
// does not hold, with one line naming it, and holds memory and descriptors
// that do not grow with the depth.
void tst_UpdateUtils::exploreLeavesOutFoldersTooDeep()
{
    QFETCH(int, levels);
    QFETCH(QByteArray, below);
    QFETCH(bool, treeHoldsThem);
    QFETCH(QString, leftOut);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // The tree is removed by its own helper, as its depth is far beyond what one path can name.
    // The guard is declared after the temporary directory, so it runs first.
    const auto removeAll = qScopeGuard([&] { QVERIFY(removeDeepTree(root + "/d")); });
    QVERIFY(makeNestedFolders(root, 256, "d"));
    QVERIFY(makeNestedFolders(root + '/' + nestedPath(256, "d"), levels - 256, below, "bottom.txt"));
    // Used as a key and a tree path, not to open anything. With 20,000 levels it has about 40,000
    // characters, and Linux takes no more than 4,096 bytes in a path.
    QByteArray deepest = nestedPath(256, "d");
    for (int level = 256; level < levels; ++level)
        deepest += '/' + below;
    const QString bottom = QString::fromLatin1(deepest + "/bottom.txt");
    ProjectTree tree = rootOnly();
    if (treeHoldsThem)
        update_utils::update_tree(record(bottom, 10), tree);

    LogCapture log;
    // Measuring starts after the folders and the tree are built, so that their memory is not
    // charged to the scan.
    PeakMemory peak;
    QVERIFY(peak.start());
    QHash<QString, ProjectNodeInfoLight> found;
    {
        // With 64 descriptors allowed, a scan that keeps one open per level would run out long
        // before level 256. The block ends the limit before the checks that follow.
        const DescriptorLimit limit(64);
        QVERIFY(limit.isValid());
        found = scanned(dir.path(), {".osmero/*"}, update_utils::deep_folders(tree));
    }
    // The bound is 64 MiB. The path at level n has 2n - 1 characters, so keeping the paths of all
    // 20,000 levels would take 400 million characters, far more than that.
    QVERIFY2(peak.growth() < 64 * 1024 * 1024, qPrintable(QString::number(peak.growth())));
    QCOMPARE(found.value(QString::fromLatin1(nestedPath(256, "d"))).type, 2);
    const QString line = QStringLiteral("Leaving out the folder %1/%2: it lies more than 256 folders deep in %1, where "
                                        "the game has nothing")
                             .arg(dir.path(), leftOut);
    if (leftOut.isEmpty()) {
        // Nothing should be left out in this row, so the file at the very bottom has to be found,
        // 300 folders deep when the tree holds it.
        QCOMPARE(found.value(bottom).type, 1);
        QVERIFY2(!log.contains("Leaving out"), qPrintable(log.messages().join('\n').left(400)));
        return;
    }
    QCOMPARE(log.count(line, 4), 1);
    // One line in total, although in the first row 20,000 - 256 = 19,744 folders go unscanned.
    QVERIFY2(!log.contains("Leaving out the folder", 0) && log.count("Leaving out") == 1,
             qPrintable(log.messages().join('\n').left(400)));
    QVERIFY(!found.contains(QString::fromLatin1(nestedPath(256, "d") + '/' + below)));
    // One entry for each of the 256 scanned folders. Neither bottom.txt nor a folder below the
    // limit adds another.
    QCOMPARE(found.size(), 256);
}

void tst_UpdateUtils::deepFoldersOfTheTree_data()
{
    QTest::addColumn<QString>("treePath"); // of the tree's one file
    QTest::addColumn<QString>("onDisk");   // where it lies; empty: at its tree path
    QTest::addColumn<int>("deepest");      // the depth of its folder; 256 and less: none is deep
    const QString deep = QString::fromLatin1(nestedPath(300, "d")) + "/a.bin";
    QTest::newRow("a file at the scan's depth") << QString::fromLatin1(nestedPath(256, "d")) + "/a.bin" << QString()
                                                << 256;
    QTest::newRow("a file 300 folders deep") << deep << QString() << 300;
    // The tree path is shallow and just the path on disk is deep. The scan meets files where they
    // lie, so the path on disk decides.
    QTest::newRow("a file that lies 300 folders deep") << "a.bin" << deep << 300;
}

// The folders below the scan's depth that the tree holds, by where they lie.
void tst_UpdateUtils::deepFoldersOfTheTree()
{
    QFETCH(QString, treePath);
    QFETCH(QString, onDisk);
    QFETCH(int, deepest);
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record(treePath, 1), tree);
    if (!onDisk.isEmpty())
        tree.find(treePath)->setPathOnDisk(onDisk);
    QSet<QString> expected;
    // For a deepest level of 300 these are the levels 257 to 300, 44 folders in all. For 256 the
    // loop does not run and the expected set is empty.
    for (int level = update_utils::ScannedFolderDepth + 1; level <= deepest; ++level)
        expected.insert(QString::fromLatin1(nestedPath(level, "d")));
    QCOMPARE(update_utils::deep_folders(tree), expected);
}

namespace {

// root/data/a (installed as linux/a), root/data/b, root/c
ProjectTree sampleTree()
{
    ProjectTree tree(ProjectNode::createDirectory("game"));
    update_utils::update_tree(record("data/a", 1), tree);
    update_utils::update_tree(record("data/b", 2), tree);
    update_utils::update_tree(record("c", 3), tree);
    tree.find("data/a")->setPathOnDisk("linux/a");
    return tree;
}

// Folders get a trailing slash to tell them from files. The root has an empty path, even though it
// is named "game", and so appears as "/".
QStringList treePaths(const ProjectTree& tree)
{
    QStringList paths;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        paths << it->path() + (it->isFile() ? "" : "/");
    return paths;
}

} // namespace

void tst_UpdateUtils::copyTreeLeavesOut_data()
{
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("nothing left out") << QStringList() << QStringList{"/", "data/", "data/a", "data/b", "c"};
    QTest::newRow("one file") << QStringList{"data/a"} << QStringList{"/", "data/", "data/b", "c"};
    QTest::newRow("two files") << QStringList{"data/b", "c"} << QStringList{"/", "data/", "data/a"};
    // Exclusion applies to files. Naming a folder removes neither the folder nor what it holds.
    QTest::newRow("a directory keeps its children")
        << QStringList{"data"} << QStringList{"/", "data/", "data/a", "data/b", "c"};
    QTest::newRow("case matters") << QStringList{"Data/A", "C"} << QStringList{"/", "data/", "data/a", "data/b", "c"};
    QTest::newRow("path on disk is not a tree path")
        << QStringList{"linux/a"} << QStringList{"/", "data/", "data/a", "data/b", "c"};
}

void tst_UpdateUtils::copyTreeLeavesOut()
{
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, paths);
    const ProjectTree source = sampleTree();
    const ProjectTree copy = update_utils::copy_tree(source, excluded);
    QCOMPARE(treePaths(copy), paths);
    // Leaving files out of the copy must not take them out of the source.
    QCOMPARE(treePaths(source), (QStringList{"/", "data/", "data/a", "data/b", "c"}));
}

void tst_UpdateUtils::copyTreeKeepsNodes()
{
    const ProjectTree source = sampleTree();
    // Assigning a ProjectTree would share its nodes, whereas copy_tree() makes new ones. The const
    // covers the tree object and not the nodes, which is why remove() can be called on the copy
    // further down.
    const ProjectTree copy = update_utils::copy_tree(source, {});
    QVERIFY(copy.root() != source.root());
    QCOMPARE(copy.root()->name(), QStringLiteral("game"));
    const ProjectNode* a = copy.find("data/a");
    QVERIFY(a && a != source.find("data/a"));
    QCOMPARE(a->pathOnDisk(), QStringLiteral("linux/a"));
    // No path on disk was set for this node, so the copy must still answer with the tree path.
    QCOMPARE(copy.find("data/b")->pathOnDisk(), QStringLiteral("data/b"));
    const ProjectNodeInfo original = source.find("data/a")->toInfo();
    const ProjectNodeInfo copied = a->toInfo();
    QCOMPARE(copied.size, original.size);
    QCOMPARE(copied.hash, original.hash);
    QCOMPARE(copied.version, original.version);
    QCOMPARE(copied.modificationDate, original.modificationDate);
    QCOMPARE(copied.component, original.component);
    QCOMPARE(copied.flags, original.flags);

    // The copy owns its nodes: changing it leaves the source alone.
    copy.remove("data");
    QVERIFY(source.find("data/a"));
}

void tst_UpdateUtils::copyTreeOfNullTree()
{
    // A null tree gives a null tree, not one with an empty root, and the exclusion list makes no
    // difference.
    QVERIFY(update_utils::copy_tree(ProjectTree(), {"a"}).isNull());
}

void tst_UpdateUtils::projectFilePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a file") << "a.txt" << "/games/game/a.txt";
    QTest::newRow("nested") << "data/maps/m1" << "/games/game/data/maps/m1";
    // A leading ".." is the one way out of the project folder, and it leads one level up:
    // /games/game becomes /games.
    QTest::newRow("beside the project") << "../notes.txt" << "/games/notes.txt";
    QTest::newRow("below the node beside it") << "../shared/a" << "/games/shared/a";
    QTest::newRow("two levels up") << "../../etc/passwd" << "";
    // The tree accepts ".." as a node, but there is no file to act on at that path, so it has no
    // disk path here.
    QTest::newRow("the parent itself") << ".." << "";
    QTest::newRow("up later in the path") << "data/../../x" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("nothing") << "" << "";
}

void tst_UpdateUtils::projectFilePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QString reason;
    QCOMPARE(update_utils::project_file_path(QDir("/games/game"), path, &reason), expected);
    // The reason is filled in exactly when the path is refused, so a caller can report it whenever
    // the result is empty.
    QCOMPARE(reason.isEmpty(), !expected.isEmpty());
}

void tst_UpdateUtils::projectFilePathRefusesHostilePaths()
{
    for (const HostilePath& row : hostilePaths()) {
        if (ProjectNode::isConfinedPath(row.path))
            continue; // the node beside the project is the one designed way up
        QString reason;
        QVERIFY2(update_utils::project_file_path(QDir("/games/game"), row.path, &reason).isEmpty(), row.what);
        // The reason must be the text of the very rule that the row breaks, which shows that the
        // path was refused for the expected cause and not by chance.
        QCOMPARE(reason, bvo::PathGate::ruleText(row.rule));
    }
    for (const HostilePath& row : acceptedPaths())
        QVERIFY2(!update_utils::project_file_path(QDir("/games/game"), row.path).isEmpty(), row.what);
}

void tst_UpdateUtils::setAttributes_data()
{
    QTest::addColumn<bool>("executableBefore");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("executableAfter");
    QTest::newRow("made executable") << false << int(ProjectNode::FileIsExecutable) << true;
    QTest::newRow("stays executable") << true << int(ProjectNode::FileIsExecutable | ProjectNode::FileIsHidden)
                                      << true;
    QTest::newRow("cleared") << true << 0 << false;
    // Flags replace the earlier state and are not added to it: a set without FileIsExecutable
    // takes the execute permission away, whatever else it contains.
    QTest::newRow("hidden only clears it") << true << int(ProjectNode::FileIsHidden) << false;
    QTest::newRow("extra only") << false << int(ProjectNode::FileIsExtra) << false;
}

void tst_UpdateUtils::setAttributes()
{
    QFETCH(bool, executableBefore);
    QFETCH(int, flags);
    QFETCH(bool, executableAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath("tool");
    QVERIFY(writeFile(path, "#!/bin/sh\n"));
    // Owner and group may read and others may do nothing, which gives the checks below a known
    // start.
    QFile::Permissions base = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, executableBefore ? base | QFile::ExeOwner | QFile::ExeGroup : base));
    DirectFileActions(bvo::ConfinedFilesystem(), RunRights().ownership()).setAttributes(path, ProjectNode::FileAttributes(flags));
    const QFile::Permissions after = QFile::permissions(path);
    QCOMPARE(after.testFlag(QFile::ExeOwner), executableAfter);
    // The group's execute permission follows the owner's. In the "made executable" row neither is
    // set beforehand, and both must be set afterwards.
    QCOMPARE(after.testFlag(QFile::ExeGroup), executableAfter);
    QVERIFY2(!after.testFlag(QFile::WriteGroup) && !after.testFlag(QFile::WriteOther), "no write access is added");
    // Changing the attributes must leave the file's contents as they were.
    QCOMPARE(readFile(path), QByteArray("#!/bin/sh\n"));
}

QTEST_GUILESS_MAIN(tst_UpdateUtils)
#include "tst_UpdateUtils.moc"
