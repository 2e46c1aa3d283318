#include <ChildProcess.h>
#include <TestFiles.h>

#include <vornik/OpenedFolder.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using bvo::OpenedFolder;

Q_DECLARE_METATYPE(OpenedFolder::State)

// A folder opened once by its path: what stands there, whose it is, the
// folder made where it is missing (never over a name someone took first),
// and the folder kept whatever its path leads to later. Other owners need
// root: without it, the test is skipped.
class tst_OpenedFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void open_data();
    void open();
    void make_data();
    void make();
    void theFolderOpenedStays();

private:
    QString path(const QString& name) const { return m_base.filePath(name); }

    QTemporaryDir m_base;
};

namespace {

constexpr uid_t Nobody = 65534;

bool chownTo(const QString& path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

} // namespace

// roots/ is root's, players/ the player's, open/ anyone's (sticky, as /tmp).
void tst_OpenedFolder::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("folders of other users need root");
    QVERIFY(::chmod(QFile::encodeName(m_base.path()).constData(), 0755) == 0);
    QVERIFY(makeOwnedFolder(path("roots/game"), 0, 0755) && makeOwnedFolder(path("players/game"), Nobody, 0755));
    QVERIFY(writeFile(path("roots/file"), "") && writeFile(path("players/game/save"), ""));
    QVERIFY(makeOwnedFolder(path("open"), 0, 01777));
    QVERIFY(QFile::link(path("roots/game"), path("open/trap")) && chownTo(path("open/trap"), Nobody));
    QVERIFY(QFile::link(path("roots/game"), path("players/to-roots")) && chownTo(path("players/to-roots"), Nobody));
}

void tst_OpenedFolder::open_data()
{
    QTest::addColumn<QString>("folder"); // below the test's folder
    QTest::addColumn<OpenedFolder::State>("state");
    QTest::addColumn<int>("owner");      // -1: none found
    QTest::addColumn<bool>("empty");     // the folder opened holds nothing
    QTest::addColumn<QString>("why");    // {} the test's folder
    QTest::addColumn<QString>("parent"); // the folder that holds it as the walk met it

    QTest::newRow("root's folder") << "roots/game" << OpenedFolder::Opened << 0 << true << "" << "{}/roots";
    QTest::newRow("the player's folder")
        << "players/game" << OpenedFolder::Opened << int(Nobody) << false << "" << "{}/players";
    QTest::newRow("missing below the player's folder")
        << "players/game/new/deeper" << OpenedFolder::Missing << int(Nobody) << false
        << "{}/players/game/new is missing" << "{}/players/game/new";
    QTest::newRow("a file") << "roots/file" << OpenedFolder::NotAFolder << 0 << false
                            << "{}/roots/file is not a directory" << "{}/roots";
    QTest::newRow("below a file") << "roots/file/x" << OpenedFolder::NotAFolder << 0 << false
                                  << "Can not open the folder {}/roots/file/x: {}/roots/file: Not a directory"
                                  << "{}/roots/file";
    QTest::newRow("the player's link to root's folder: the player's")
        << "players/to-roots" << OpenedFolder::Opened << int(Nobody) << true << "" << "{}/roots";
    QTest::newRow("the player's link in a folder anyone may write")
        << "open/trap" << OpenedFolder::Unreachable << int(Nobody) << false
        << "Can not open the folder {}/open/trap: {}/open/trap is a symbolic link of another user's (uid 65534) in "
           "a folder anyone may write"
        << "{}/open";
}

void tst_OpenedFolder::open()
{
    QFETCH(QString, folder);
    QFETCH(OpenedFolder::State, state);
    QFETCH(int, owner);
    QFETCH(bool, empty);
    QFETCH(QString, why);
    QFETCH(QString, parent);
    const OpenedFolder opened = OpenedFolder::open(path(folder));
    QCOMPARE(opened.why(), why.replace("{}", m_base.path()));
    QCOMPARE(opened.state(), state);
    QCOMPARE(opened.path(), path(folder));
    QCOMPARE(opened.owner().isValid(), owner >= 0);
    if (owner >= 0)
        QCOMPARE(int(opened.owner().uid()), owner);
    QCOMPARE(opened.descriptor() >= 0, state == OpenedFolder::Opened);
    bool holdsNothing = false;
    QString reason;
    QCOMPARE(opened.holdsNothing(&holdsNothing, &reason), state == OpenedFolder::Opened);
    QCOMPARE(holdsNothing, empty);
    // Read from the folder the walk met, whatever the path's names say.
    QByteArray above;
    struct stat status;
    QVERIFY(opened.parent(&above, &status));
    QCOMPARE(QFile::decodeName(above), parent.replace("{}", m_base.path()));
    struct stat standing;
    if (::stat(above.constData(), &standing) == 0 && S_ISDIR(standing.st_mode))
        QCOMPARE(status.st_ino, standing.st_ino);
}

void tst_OpenedFolder::make_data()
{
    QTest::addColumn<QString>("folder");    // below the test's folder, missing
    QTest::addColumn<QString>("first");     // put at `folder` after the look: "folder", "link" or none
    QTest::addColumn<bool>("inherit");      // the owners of the folders above
    QTest::addColumn<int>("owner");         // of the folder made
    QTest::addColumn<QString>("refusal");   // {} the test's folder

    QTest::newRow("made with the folders it misses") << "roots/new/game" << "" << false << 0 << "";
    QTest::newRow("made as the player's in the player's folder") << "players/game/new/game" << "" << true
                                                                << int(Nobody) << "";
    QTest::newRow("a folder made there first")
        << "open/game" << "folder" << false << -1 << "Can not make {}/open/game: {}/open/game was made by someone else first";
    QTest::newRow("a link put there first")
        << "open/other" << "link" << false << -1 << "Can not make {}/open/other: {}/open/other is a symbolic link";
}

// Each missing name is made in the folder before it, from the folder the
// look reached: a name someone took since, by a folder or a link, fails
// the making, named.
void tst_OpenedFolder::make()
{
    QFETCH(QString, folder);
    QFETCH(QString, first);
    QFETCH(bool, inherit);
    QFETCH(int, owner);
    QFETCH(QString, refusal);
    OpenedFolder opened = OpenedFolder::open(path(folder));
    QCOMPARE(opened.state(), OpenedFolder::Missing);
    if (first == "folder")
        QVERIFY(makeOwnedFolder(path(folder), Nobody, 0755));
    if (first == "link")
        QVERIFY(QFile::link(path("roots/game"), path(folder)) && chownTo(path(folder), Nobody));
    QString reason;
    QCOMPARE(opened.make(inherit, &reason), refusal.isEmpty());
    QCOMPARE(reason, refusal.replace("{}", m_base.path()));
    if (owner < 0)
        return;
    QCOMPARE(opened.state(), OpenedFolder::Opened);
    struct stat made;
    QVERIFY(::fstat(opened.descriptor(), &made) == 0 && S_ISDIR(made.st_mode));
    QCOMPARE(int(made.st_uid), owner);
    QCOMPARE(QFileInfo(path(folder)).isDir(), true);
}

// The folder opened is the one every later use reaches, a working directory
// included, whatever stands at its path since.
void tst_OpenedFolder::theFolderOpenedStays()
{
    QVERIFY(makeOwnedFolder(path("stays/game"), 0, 0755) && writeFile(path("stays/game/note.txt"), "the game's\n"));
    const OpenedFolder opened = OpenedFolder::open(path("stays/game"));
    QVERIFY2(opened.isOpened(), qPrintable(opened.why()));
    QVERIFY(QDir().rename(path("stays/game"), path("stays/moved")));
    QVERIFY(QFile::link(path("roots/game"), path("stays/game")));
    const QByteArray read = inChild([&] {
        QString reason;
        if (!opened.enter(&reason))
            return reason.toUtf8();
        return readFile(QStringLiteral("note.txt"));
    });
    QCOMPARE(read, QByteArray("the game's\n"));
    QVERIFY(opened.confined()->open());
    QString resolved;
    bvo::ConfinedDirectory::Identity identity;
    QVERIFY(opened.confined()->opened(&resolved, &identity));
    QCOMPARE(resolved, path("stays/game"));
    struct stat moved;
    QVERIFY(::stat(QFile::encodeName(path("stays/moved")).constData(), &moved) == 0);
    QVERIFY(identity == (bvo::ConfinedDirectory::Identity{moved.st_dev, moved.st_ino}));
}

QTEST_GUILESS_MAIN(tst_OpenedFolder)
#include "tst_OpenedFolder.moc"
