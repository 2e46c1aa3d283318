/*
 * Tests how FolderBounds resolves a path through symbolic links and decides whether it stays
 * within given folders. Each _data slot fills a table, and Qt Test runs the slot it belongs to
 * once per row, with a new temporary directory, so rows share nothing on disk. The tests go from
 * the resolved path alone, through the cases of LinkedDirectory against one folder, to lists of
 * folders that may themselves be links. Throughout, PathWalk::LastName sets whether a link at a
 * path's end is followed or kept as the entry itself.
 */
#include <LinkedDirectory.h>
#include <TestFiles.h>

#include <vornik/FolderBounds.h>

#include <QtTest>

using bvo::FolderBounds;
using bvo::PathWalk;

// Lets the enum travel through the table columns as a Qt meta-type, which addColumn() and QFETCH
// need.
Q_DECLARE_METATYPE(PathWalk::LastName)

// Whether a path given by its name stays at or below some folders, decided
// from one walk of it, and the link that leads it out named.
class tst_FolderBounds : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void check_data();
    void check();
    void severalDirectories_data();
    void severalDirectories();
};

// Paths below a temporary directory "b" holding the real directory "d", the
// file "d/f", and the links "l" -> "d", "abs" -> b/d, "chain" -> "l",
// "fl" -> "d/f", "self" -> "self".
void tst_FolderBounds::resolve_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<PathWalk::LastName>("last");
    QTest::addColumn<QString>("expected"); // below b; "-" for a failure
    QTest::newRow("real directory") << "d/f" << PathWalk::FollowLast << "d/f";
    QTest::newRow("missing part taken as written") << "d/x/y" << PathWalk::FollowLast << "d/x/y";
    QTest::newRow("relative link") << "l/f" << PathWalk::FollowLast << "d/f";
    QTest::newRow("absolute link") << "abs/x" << PathWalk::FollowLast << "d/x";
    QTest::newRow("link to a link") << "chain/f" << PathWalk::FollowLast << "d/f";
    QTest::newRow("parent after a link is the target's") << "l/../d/f" << PathWalk::FollowLast << "d/f";
    QTest::newRow("last link followed") << "fl" << PathWalk::FollowLast << "d/f";
    QTest::newRow("last link kept") << "fl" << PathWalk::KeepLast << "fl";
    QTest::newRow("parent link followed even when the last is kept") << "l/f" << PathWalk::KeepLast << "d/f";
    // The slash asks for what lies behind the link, so KeepLast does not hold it back, and the
    // result carries no slash: "l/" gives b/d.
    QTest::newRow("trailing slash follows the last link") << "l/" << PathWalk::KeepLast << "d";
    // Reaching x means following self, which leads back to itself without end, so the result is an
    // empty string; the next row keeps self unfollowed and succeeds.
    QTest::newRow("loop") << "self/x" << PathWalk::FollowLast << "-";
    QTest::newRow("loop kept as the last name") << "self" << PathWalk::KeepLast << "self";
}

void tst_FolderBounds::resolve()
{
    QFETCH(QString, path);
    QFETCH(PathWalk::LastName, last);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The temporary directory may itself be reached through a link, which resolved() would follow,
    // so the expected paths must start from the canonical one.
    const QString b = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(writeFile(b + "/d/f", "f"));
    QVERIFY(QFile::link("d", b + "/l"));
    QVERIFY(QFile::link(b + "/d", b + "/abs"));
    QVERIFY(QFile::link("l", b + "/chain"));
    QVERIFY(QFile::link("d/f", b + "/fl"));
    QVERIFY(QFile::link("self", b + "/self"));
    QCOMPARE(FolderBounds::resolved(b + "/" + path, last), expected == "-" ? QString() : b + "/" + expected);
}

void tst_FolderBounds::check_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<PathWalk::LastName>("last");
    const QVector<LinkedDirectory::Row> rows = LinkedDirectory::rows();
    // The table holds just the index; check() calls rows() again and picks by it, so rows() must
    // give the same order each time.
    for (int i = 0; i < rows.size(); ++i) {
        QTest::newRow(rows.at(i).what) << i << PathWalk::FollowLast;
        QTest::newRow(QByteArray(rows.at(i).what) + " (entry itself)") << i << PathWalk::KeepLast;
    }
}

void tst_FolderBounds::check()
{
    QFETCH(int, row);
    QFETCH(PathWalk::LastName, last);
    QTemporaryDir dir;
    const LinkedDirectory links(dir.filePath("game"));
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = LinkedDirectory::rows().at(row);
    FolderBounds::Exit exit;
    const QString reason =
        FolderBounds({links.project()}).check(links.projectPath(r.path), last, &exit);
    // An allowed path must give an empty reason and leave exit.link empty; the return keeps it
    // from the checks of a refusal below.
    if (!LinkedDirectory::refused(r, last == PathWalk::FollowLast)) {
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        QVERIFY(exit.link.isEmpty());
        return;
    }
    QVERIFY2(reason.contains(links.expectedReason(r)), qPrintable(reason));
    // The link the reason names, and where it leads, as values too.
    if (reason.startsWith("the symbolic link "))
        QCOMPARE(reason, QString("the symbolic link \"%1\" leads outside \"%2\" (to \"%3\")")
                             .arg(exit.link, links.project(), exit.target));
    else
        QVERIFY(exit.link.isEmpty());
}

void tst_FolderBounds::severalDirectories_data()
{
    QTest::addColumn<QString>("path"); // below the temporary directory
    QTest::addColumn<QStringList>("directories");
    // Empty where the path is allowed; otherwise %1 stands for the temporary directory, whose name
    // is unknown until the test runs.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("keepLast"); // of the directories
    QTest::newRow("in the second directory") << "cache/x" << QStringList{"game", "cache"} << QString() << false;
    QTest::newRow("a directory itself") << "cache" << QStringList{"game", "cache"} << QString() << false;
    QTest::newRow("directory given through a link") << "game/x" << QStringList{"to_game"} << QString() << false;
    QTest::newRow("path given through a link") << "to_game/x" << QStringList{"game"} << QString() << false;
    QTest::newRow("beside both") << "other/x" << QStringList{"game", "cache"}
                                 << "\"%1/other/x\" lies outside \"%1/game\", \"%1/cache\"" << false;
    // "gamer" begins with "game", so comparing bare text would let it in; the match has to end
    // where a name ends.
    QTest::newRow("a name sharing the directory's beginning") << "gamer/x" << QStringList{"game"}
                                                              << "\"%1/gamer/x\" lies outside \"%1/game\"" << false;
    QTest::newRow("no directory at all") << "game/x" << QStringList()
                                         << "\"%1/game/x\" lies outside every allowed directory (there is none)"
                                         << false;
    // A directory taken as it stands: a link at its place leads nowhere.
    QTest::newRow("kept directory") << "game/x" << QStringList{"game"} << QString() << true;
    QTest::newRow("kept directory that is a link") << "game/x" << QStringList{"to_game"}
                                                   << "\"%1/game/x\" lies outside \"%1/to_game\"" << true;
    // Here to_game is not the path's last name, so it is followed to game/x, which is not below
    // the kept to_game. The reason still quotes the path as given.
    QTest::newRow("through a kept directory that is a link") << "to_game/x" << QStringList{"to_game"}
                                                             << "\"%1/to_game/x\" lies outside \"%1/to_game\"" << true;
    QTest::newRow("a kept link itself") << "to_game" << QStringList{"to_game"} << QString() << true;
}

void tst_FolderBounds::severalDirectories()
{
    QFETCH(QString, path);
    QFETCH(QStringList, directories);
    QFETCH(QString, reason);
    QFETCH(bool, keepLast);
    QTemporaryDir dir;
    const QString b = dir.path();
    QVERIFY(QDir(b).mkpath("game") && QDir(b).mkpath("cache"));
    QVERIFY(QFile::link(b + "/game", b + "/to_game"));
    QStringList absolute;
    for (const QString& directory : directories)
        absolute << b + "/" + directory;
    // The path's own last name is kept for the entry itself, as a removal does.
    const PathWalk::LastName last = path == "to_game" ? PathWalk::KeepLast : PathWalk::FollowLast;
    const PathWalk::LastName directoriesLast = keepLast ? PathWalk::KeepLast : PathWalk::FollowLast;
    // arg() puts b in place of each %1 in the reason; an empty reason is compared as it is, since
    // arg() warns when it finds no marker.
    QCOMPARE(FolderBounds(absolute, directoriesLast).check(b + "/" + path, last),
             reason.isEmpty() ? reason : reason.arg(b));
}

QTEST_GUILESS_MAIN(tst_FolderBounds)
#include "tst_FolderBounds.moc"
