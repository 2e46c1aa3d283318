#include <bvo/osmero/RunRights.h>

#include <ChildProcess.h>
#include <TestFiles.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using bvo::osmero::RunRights;

// Whose rights a run has and whose game it is, decided once: the owner
// found for the game folder, and which folder a run may then work in. No
// row takes anyone's rights (the hosts' tests do): root keeps its own in
// each. Root's runs need root: without it, the test is skipped.
class tst_RunRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { qunsetenv("BV_INSTALL_AS_ROOT"); }
    void decision_data();
    void decision();
    void folderAccepted_data();
    void folderAccepted();
    void besideAccepted_data();
    void besideAccepted();
    void aUsersRunLeavesItToTheKernel();

private:
    QString path(const QString& name) const { return m_base.filePath(name); }

    QTemporaryDir m_base;
};

namespace {

constexpr uid_t Nobody = 65534;
constexpr uid_t Orphan = 54321; // no account has it

bool folderOf(const QString& path, uid_t owner)
{
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

bool playersLink(const QString& target, const QString& link)
{
    return QFile::link(target, link) && ::lchown(QFile::encodeName(link).constData(), Nobody, Nobody) == 0;
}

} // namespace

void tst_RunRights::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("root's decisions need root");
    QVERIFY(::chmod(QFile::encodeName(m_base.path()).constData(), 0755) == 0);
    QVERIFY(folderOf(path("roots/game"), 0) && folderOf(path("nobodys/game"), Nobody)
            && folderOf(path("orphans/game"), Orphan));
    QVERIFY(QFile::link("loop-b", path("loop-a")) && QFile::link("loop-a", path("loop-b")));
    // The player's links to root's game and folder, in a folder of root's,
    // and in a sticky one that anyone may write.
    QVERIFY(playersLink(path("roots/game"), path("to-roots-game")) && playersLink(path("roots"), path("to-roots")));
    QVERIFY(folderOf(path("sticky"), 0) && ::chmod(QFile::encodeName(path("sticky")).constData(), 01777) == 0);
    QVERIFY(playersLink(path("nobodys/game"), path("sticky/game")));
    QVERIFY(folderOf(path("check"), 0) && folderOf(path("nobodys-check"), Nobody));
    // The player's game in a folder of theirs inside root's sticky folder,
    // reached through their link to that folder; root's game in the
    // player's folder.
    QVERIFY(folderOf(path("players"), Nobody) && folderOf(path("players/game"), Nobody));
    QVERIFY(folderOf(path("sticky/players"), Nobody) && playersLink(path("sticky"), path("players/to-sticky")));
    QVERIFY(folderOf(path("players/roots-game"), 0));
}

void tst_RunRights::decision_data()
{
    QTest::addColumn<QString>("game");     // below the test's folder
    QTest::addColumn<bool>("throughService");
    QTest::addColumn<bool>("take");        // takeForGame(), else keepOwn()
    QTest::addColumn<int>("owner");        // -1: none found
    QTest::addColumn<QString>("why");      // {} the test's folder; empty: valid

    QTest::newRow("root's own game") << "roots/game" << false << true << 0 << "";
    QTest::newRow("the player's game through osmero-service") << "nobodys/game" << true << true << int(Nobody) << "";
    QTest::newRow("the player's game, root's rights kept") << "nobodys/game" << false << false << int(Nobody) << "";
    QTest::newRow("missing below the player's folder") << "nobodys/game/a/b" << true << true << int(Nobody) << "";
    QTest::newRow("a game of no account through osmero-service") << "orphans/game" << true << true << int(Orphan)
                                                                 << "";
    QTest::newRow("a game of no account, whose rights can not be taken")
        << "orphans/game" << false << true << int(Orphan)
        << "Can not run with the rights of the owner of {}/orphans/game: {}/orphans/game belongs to uid 54321, "
           "which has no user account";
    const QString loop =
        "Can not open the folder {}/loop-a/game: too many symbolic links on the way to \"{}/loop-a/game\"";
    QTest::newRow("links in a loop: the run ends") << "loop-a/game" << true << true << -1 << loop;
    QTest::newRow("links in a loop, rights kept: no owner to hold to") << "loop-a/game" << false << false << -1
                                                                      << "";
    // Decided from what the walk opened: behind the player's link lies what
    // the player chose, never taken for the player's game.
    const QString behind = "reached through nobody's (uid 65534) symbolic link {}/";
    QTest::newRow("the player's link to root's game")
        << "to-roots-game" << false << true << int(Nobody)
        << "The game folder opened at {}/to-roots-game is root's (uid 0), " + behind + "to-roots-game";
    QTest::newRow("the player's link to root's game, rights kept")
        << "to-roots-game" << false << false << int(Nobody)
        << "The game folder opened at {}/to-roots-game is root's (uid 0), " + behind + "to-roots-game";
    QTest::newRow("missing behind the player's link to root's folder")
        << "to-roots/new" << true << true << int(Nobody)
        << "The game folder {}/to-roots/new would be made in a folder of root's (uid 0), " + behind + "to-roots";
    QTest::newRow("the player's link in a folder anyone may write")
        << "sticky/game" << false << true << -1
        << "Can not open the folder {}/sticky/game: {}/sticky/game is a symbolic link of another user's (uid "
           "65534) in a folder anyone may write";
}

// The owner found, whether the run may go on, and that root keeps its own
// rights where it takes no one's.
void tst_RunRights::decision()
{
    QFETCH(QString, game);
    QFETCH(bool, throughService);
    QFETCH(bool, take);
    QFETCH(int, owner);
    QFETCH(QString, why);
    if (throughService)
        qputenv("BV_INSTALL_AS_ROOT", "1");
    const RunRights rights = take ? RunRights::takeForGame(path(game)) : RunRights::keepOwn(path(game));
    QCOMPARE(::geteuid(), 0u);
    QCOMPARE(rights.why(), why.replace("{}", m_base.path()));
    QCOMPARE(rights.isRoot(), true);
    QCOMPARE(rights.tookOwnersRights(), false);
    QCOMPARE(rights.gameDirectory(), path(game));
    QCOMPARE(rights.knowsGameOwner(), owner >= 0);
    if (owner >= 0)
        QCOMPARE(int(rights.gameOwner()), owner);
}

void tst_RunRights::folderAccepted_data()
{
    QTest::addColumn<QString>("game");    // decided on, below the test's folder
    QTest::addColumn<QString>("opened");  // the folder opened for a load, below the test's folder
    QTest::addColumn<int>("swappedIn");   // -1, or the owner of a folder put at `opened` after the decision
    QTest::addColumn<QString>("refusal"); // {} the test's folder; empty: accepted

    QTest::newRow("root's game as decided") << "roots/game" << "roots/game" << -1 << "";
    QTest::newRow("the player's game as decided") << "nobodys/game" << "nobodys/game" << -1 << "";
    QTest::newRow("root's game, the player's folder swapped in")
        << "roots/swapped" << "roots/swapped" << int(Nobody)
        << "The game folder opened at {}/roots/swapped is nobody's (uid 65534): the run started for root's (uid 0) "
           "game";
    QTest::newRow("the player's game, a folder of no account swapped in")
        << "nobodys/game/swapped" << "nobodys/game/swapped" << int(Orphan)
        << "The game folder opened at {}/nobodys/game/swapped is uid 54321's: the run started for nobody's (uid "
           "65534) game";
    QTest::newRow("a folder the run made for itself") << "nobodys/game" << "check" << -1 << "";
    QTest::newRow("a folder of the player's that the run did not decide on")
        << "nobodys/game" << "nobodys-check" << -1
        << "The folder opened at {}/nobodys-check is nobody's (uid 65534), not root's (uid 0) as the run's own";
    QTest::newRow("a folder of root's reached through the player's link")
        << "nobodys/game" << "to-roots" << -1
        << "The folder opened at {}/to-roots is reached through nobody's (uid 65534) link at {}/to-roots: the run "
           "started for root's (uid 0) own folder";
    QTest::newRow("a folder not there is never taken") << "nobodys/game" << "gone" << -1 << "{}/gone is missing";
}

// The game folder must be the decided owner's, whatever its path says now;
// another folder (the one a check makes for itself) the run's own; each
// known by what its walk opened.
void tst_RunRights::folderAccepted()
{
    QFETCH(QString, game);
    QFETCH(QString, opened);
    QFETCH(int, swappedIn);
    QFETCH(QString, refusal);
    // Made first as the folder above's owner's, as a run would make it.
    if (swappedIn >= 0)
        QVERIFY(folderOf(path(opened), QFileInfo(QFileInfo(path(opened)).path()).ownerId()));
    const RunRights rights = RunRights::keepOwn(path(game));
    QVERIFY2(rights.isValid(), qPrintable(rights.why()));
    if (swappedIn >= 0) {
        QVERIFY(QDir().rename(path(opened), path(opened) + "-was"));
        QVERIFY(folderOf(path(opened), uid_t(swappedIn)));
    }
    QString said;
    QCOMPARE(rights.acceptsFolder(bvo::OpenedFolder::open(path(opened)), &said), refusal.isEmpty());
    QCOMPARE(said, refusal.replace("{}", m_base.path()));
}

void tst_RunRights::besideAccepted_data()
{
    QTest::addColumn<QString>("game");    // decided on, below the test's folder
    QTest::addColumn<QString>("refusal"); // {} the test's folder; empty: accepted

    QTest::newRow("root's game in root's folder") << "roots/game" << "";
    QTest::newRow("the player's game in their folder") << "players/game" << "";
    QTest::newRow("the player's game not made yet, below their folder") << "players/new/game" << "";
    QTest::newRow("the player's game in root's sticky folder, through their link to it")
        << "players/to-sticky/players"
        << "the folder that holds it, {}/sticky, is root's (uid 0) and the game nobody's (uid 65534)";
    QTest::newRow("root's game in the player's folder")
        << "players/roots-game" << "the folder that holds it, {}/players, is nobody's (uid 65534) and the game "
                                   "root's (uid 0)";
}

// With root's rights, the entries beside a game go only in the folder its
// walk met above it, and only while that folder is the game owner's.
void tst_RunRights::besideAccepted()
{
    QFETCH(QString, game);
    QFETCH(QString, refusal);
    const RunRights rights = RunRights::keepOwn(path(game));
    QVERIFY2(rights.isValid(), qPrintable(rights.why()));
    QString said;
    QCOMPARE(rights.acceptsFolderBeside(rights.gameFolder(), &said), refusal.isEmpty());
    QCOMPARE(said, refusal.replace("{}", m_base.path()));
}

// A user's run takes no one's rights and holds no folder to an owner: the
// kernel says what it may do. Its files are its own, it trusts no owner
// (it reads only what it could alone), and it may ask for administrator
// rights.
void tst_RunRights::aUsersRunLeavesItToTheKernel()
{
    const QString game = path("nobodys/game");
    const QByteArray answer = inChild([&] {
        if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
            return QByteArray("not nobody");
        const RunRights rights = RunRights::takeForGame(game);
        QString refusal;
        const bool accepted = rights.acceptsFolder(rights.gameFolder(), &refusal);
        return QStringLiteral("uid %1, owner known %2, ownership %3, trusted %4, may ask %5, its folder taken %6%7")
            .arg(rights.user())
            .arg(rights.knowsGameOwner())
            .arg(rights.ownership())
            .arg(rights.trustedOwners(RunRights::Records).size())
            .arg(rights.mayAskForAdministrator())
            .arg(accepted)
            .arg(refusal)
            .toUtf8();
    });
    QCOMPARE(answer, QByteArray("uid 65534, owner known 0, ownership 0, trusted 0, may ask 1, its folder taken 1"));
}

QTEST_GUILESS_MAIN(tst_RunRights)
#include "tst_RunRights.moc"
