#include "UpdateRun.h"

#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Root's osmero-update in a folder of another user ("nobody") runs with that
// user's rights: it says so in one line, every file it makes is theirs, its
// cache lies in their places, and what it runs (the game's check script)
// runs as them and can not read what only root may. Root's own folder, and
// a run whose file work goes through osmero-service, keep root's rights.
// Against a center that osmero-publish wrote, served by nginx.
//
// Needs root: without it, the test is skipped.
class tst_OwnersRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void whoseRights_data();
    void whoseRights();
    void checkScriptRunsAsThePlayer();
    void checkAfterRootsUpdate_data();
    void checkAfterRootsUpdate();
    void refusedRights_data();
    void refusedRights();
    void firstLookTakesTheDecidedFolder_data();
    void firstLookTakesTheDecidedFolder();

private:
    QString work(const QString& name) const { return m_work->filePath(name); }
    // Root's run on `game`, its log in root's own folder, its temporary
    // folder one that everyone may write and its cache folder one that
    // only root may.
    UpdateHostFixture::Run rootsRun(const QString& game, const QStringList& arguments = {},
                                    const QStringList& environment = {});

    UpdateHostFixture m_fixture;
    std::unique_ptr<QTemporaryDir> m_work;
};

namespace {

constexpr uid_t Nobody = 65534;

uid_t ownerOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Every entry at or below `folder` whose owner is not `owner`.
QStringList ownedByOthers(const QString& folder, uid_t owner)
{
    QStringList others;
    QStringList entries{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : entries) {
        if (ownerOf(entry) != owner)
            others << QStringLiteral("%1 (uid %2)").arg(entry).arg(ownerOf(entry));
    }
    return others;
}

const QString Secret = QStringLiteral("vault/secret");
const QString Log = QStringLiteral("vault/root.log");

} // namespace

void tst_OwnersRights::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a run of root on a game of another user needs root");
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

// players/ is the player's, roots/ root's, vault/ root's alone with a
// secret, open/ everyone's (as /tmp).
void tst_OwnersRights::init()
{
    QVERIFY(m_fixture.beginCase());
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    m_work.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/osmero-owner-XXXXXX")));
    QVERIFY(::chmod(QFile::encodeName(m_work->path()).constData(), 0755) == 0);
    QVERIFY(makeOwnedFolder(work("players"), Nobody, 0755) && makeOwnedFolder(work("roots"), 0, 0755)
            && makeOwnedFolder(work("vault"), 0, 0700) && makeOwnedFolder(work("open"), 0, 01777));
    QVERIFY(writeFile(work(Secret), "root's secret\n"));
    QVERIFY(QFile::setPermissions(work(Secret), QFile::ReadOwner | QFile::WriteOwner));
}

void tst_OwnersRights::cleanup()
{
    m_work.reset();
    m_fixture.endCase();
}

UpdateHostFixture::Run tst_OwnersRights::rootsRun(const QString& game, const QStringList& arguments,
                                                  const QStringList& environment)
{
    return m_fixture.run(QStringList{QStringLiteral("--log"), work(Log)} + arguments, false, game, {},
                         QStringList{QStringLiteral("LC_ALL=C"), QStringLiteral("HOME=") + work("vault"),
                                     QStringLiteral("TMPDIR=") + work("open"),
                                     QStringLiteral("XDG_CACHE_HOME=") + work("vault/cache")}
                             + environment);
}

void tst_OwnersRights::whoseRights_data()
{
    QTest::addColumn<QString>("game");             // below the test's folder
    QTest::addColumn<bool>("exists");              // made before, owned by its parent's owner
    QTest::addColumn<QStringList>("environment");  // root's run's
    QTest::addColumn<QString>("owned");            // the folder the line names; empty: no line
    QTest::addColumn<int>("owner");                // of every file the run makes

    const QStringList throughService{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
    QTest::newRow("the player's empty folder") << "players/game" << true << QStringList() << "players/game"
                                               << int(Nobody);
    QTest::newRow("missing below the player's folder") << "players/a/game" << false << QStringList() << "players"
                                                       << int(Nobody);
    QTest::newRow("root's empty folder") << "roots/game" << true << QStringList() << "" << 0;
    QTest::newRow("missing below root's folder") << "roots/a/game" << false << QStringList() << "" << 0;
    QTest::newRow("the player's folder through osmero-service")
        << "players/game" << true << throughService << "" << int(Nobody);
}

// An installation by root: whose rights it says it takes, whose files it
// makes, where its cache lies; root's log written all along.
void tst_OwnersRights::whoseRights()
{
    QFETCH(QString, game);
    QFETCH(bool, exists);
    QFETCH(QStringList, environment);
    QFETCH(QString, owned);
    QFETCH(int, owner);
    const QString top = work(game.section('/', 0, 1));
    if (exists)
        QVERIFY(makeOwnedFolder(work(game), ownerOf(QFileInfo(work(game)).path()), 0755));

    const UpdateHostFixture::Run run = rootsRun(work(game), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    const QByteArray line = "Running with the rights of nobody (uid 65534), who owns " + QFile::encodeName(work(owned))
                            + "\n";
    if (owned.isEmpty())
        QVERIFY2(!run.out.contains("Running with the rights"), run.out.constData());
    else
        QVERIFY2(run.out.startsWith(line), run.out.constData());
    QCOMPARE(m_fixture.differences("v1", work(game)), QString());
    QCOMPARE(ownedByOthers(top, uid_t(owner)), QStringList());

    // The cache in the temporary folder, which the player may write too; the
    // cache folder root's environment names is not the player's.
    const bool dropped = !owned.isEmpty();
    const QString cache = work("open/Brenvo/") + m_fixture.projectName();
    QVERIFY2(QFileInfo(cache).isDir(), qPrintable(cache));
    QCOMPARE(ownerOf(cache), dropped ? Nobody : 0u);
    QCOMPARE(QDir(work("vault")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"root.log", "secret"}));
    QCOMPARE(ownerOf(work(Log)), 0u);
    const QByteArray log = readFile(work(Log));
    QVERIFY(log.contains("Update finished in"));
    QCOMPARE(log.contains(line.trimmed()), dropped);
}

// The game's check script, which the player may write, runs with the
// player's rights: what it makes is theirs, root's secret is out of its
// reach.
void tst_OwnersRights::checkScriptRunsAsThePlayer()
{
    const QString game = work("players/game");
    QVERIFY(makeOwnedFolder(game, Nobody, 0755));
    UpdateHostFixture::Run run = rootsRun(game);
    QVERIFY2(run.exitCode == 0, run.out + run.err);

    const QString script = game + "/.osmero/script/check";
    const QByteArray command = "id -u > \"$0/uid.txt\"; cat \"$1\" > \"$0/secret.txt\"";
    QVERIFY(writeFile(script, "api.execute(['/bin/sh', '-c', '" + command + "', '" + QFile::encodeName(game) + "', '"
                                  + QFile::encodeName(work(Secret)) + "']);\nFORCE_UPDATE = false;\n"));
    QVERIFY(::chown(QFile::encodeName(script).constData(), Nobody, Nobody) == 0);
    run = rootsRun(game, {"--check"});
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.endsWith("\nUp to date: version 1\n"), run.out.constData());
    QCOMPARE(readFile(game + "/uid.txt"), QByteArray("65534\n"));
    QCOMPARE(readFile(game + "/secret.txt"), QByteArray());
    QCOMPARE(ownerOf(game + "/uid.txt"), Nobody);
    QCOMPARE(ownerOf(game + "/secret.txt"), Nobody);
}

void tst_OwnersRights::checkAfterRootsUpdate_data()
{
    QTest::addColumn<QString>("game");          // below the test's folder
    QTest::addColumn<bool>("playersCode");      // the player writes their code at the cached check script
    QTest::newRow("root's own game") << "roots/game" << false;
    QTest::newRow("the player's game through osmero-service") << "players/game" << false;
    QTest::newRow("the player's game through osmero-service, the player's code at the check script")
        << "players/game" << true;
}

// Root installs a game with its file work through osmero-service, then
// checks it. The check script the update cached is the game owner's, as
// every file it wrote there; root's check runs the update center's copy of
// it, never what the player may have written there, and finds the game up
// to date.
void tst_OwnersRights::checkAfterRootsUpdate()
{
    QFETCH(QString, game);
    QFETCH(bool, playersCode);
    const QString folder = work(game);
    const uid_t owner = ownerOf(QFileInfo(folder).path());
    QVERIFY(makeOwnedFolder(folder, owner, 0755));
    const QString mark = work("open/ran");
    const QByteArray ran = "api.execute(['/bin/sh', '-c', 'echo $1 >> \"$0\"', '" + QFile::encodeName(mark) + "', ";
    QVERIFY(writeFile(work("check.js"), ran + "'center']);\nFORCE_UPDATE = false;\n"));
    QVERIFY2(m_fixture.publish(1, false, {"--script", "1:check=" + work("check.js")}),
             qPrintable(m_fixture.center().errorString()));
    const QStringList throughService{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
    UpdateHostFixture::Run run = rootsRun(folder, {}, throughService);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    const QString cached = folder + "/.osmero/script/check";
    QCOMPARE(readFile(cached), readFile(work("check.js")));
    QCOMPARE(ownerOf(cached), owner);
    QVERIFY(!QFileInfo::exists(mark));
    if (playersCode) {
        QVERIFY(writeFile(cached, ran + "'player']);\nFORCE_UPDATE = true;\n"));
        QVERIFY(::chown(QFile::encodeName(cached).constData(), Nobody, Nobody) == 0);
    }

    run = rootsRun(folder, {"--check"}, throughService);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.endsWith("\nUp to date: version 1\n"), run.out.constData());
    QCOMPARE(readFile(mark), QByteArray("center\n"));
}

void tst_OwnersRights::refusedRights_data()
{
    QTest::addColumn<QStringList>("prefix");  // what root's run is started through
    QTest::addColumn<uid_t>("owner");         // of the game's folder
    QTest::addColumn<QString>("reason");      // the last line; {game} is the game's folder

    // In a user namespace of its own, root may not set groups, and the
    // player's uid shows as the overflow uid, nobody's.
    const QStringList ownNamespace{"unshare", "--user", "--map-root-user", "--"};
    QTest::newRow("groups refused") << ownNamespace << Nobody
                                    << "Can not run with the rights of nobody (uid 65534), who owns {game}: their "
                                       "groups could not be taken: Operation not permitted";
    QTest::newRow("an owner without account")
        << QStringList() << uid_t(54321)
        << "Can not run with the rights of the owner of {game}: {game} belongs to uid 54321, which has no user account";
}

// Root's run that can not take the owner's rights ends before it reads or
// makes anything there.
void tst_OwnersRights::refusedRights()
{
    QFETCH(QStringList, prefix);
    QFETCH(uid_t, owner);
    QFETCH(QString, reason);
    if (!prefix.isEmpty() && QStandardPaths::findExecutable(prefix.first()).isEmpty())
        QSKIP("unshare is missing");
    if (!prefix.isEmpty() && QProcess::execute(prefix.first(), prefix.mid(1) + QStringList{"true"}) != 0)
        QSKIP("this machine makes no user namespace");
    const QString game = work("players/game");
    QVERIFY(makeOwnedFolder(game, owner, 0755));
    QVERIFY(writeFile(game + "/.osmero/project_settings", "[General]\nproject_id=other\n"));

    QProcess process;
    process.setEnvironment(QProcess::systemEnvironment() + QStringList{"LC_ALL=C", "TMPDIR=" + work("open")});
    QStringList command = prefix
                          + QStringList{UpdateHostFixture::hostPath(), "--center", m_fixture.centerUrl().toString(),
                                        "--project", m_fixture.projectName(), game};
    process.start(command.first(), command.mid(1));
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    // Not "Refused: ... holds the project \"other\"": the settings were not read.
    QCOMPARE(UpdateHostFixture::lastLine(err), reason.replace("{game}", game));
    QVERIFY(!process.readAllStandardOutput().contains("Running with the rights"));
    QCOMPARE(QDir(work("open")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_OwnersRights::firstLookTakesTheDecidedFolder_data()
{
    QTest::addColumn<uid_t>("owner");   // of the game folder when the run decides
    QTest::addColumn<int>("putThere");  // the owner of the folder put at its path then; -1: none
    QTest::addColumn<QString>("reason"); // {game} the game folder; empty: the run goes on

    QTest::newRow("root's own game") << uid_t(0) << -1 << "";
    QTest::newRow("root's own game, the player's folder put there")
        << uid_t(0) << int(Nobody)
        << "The game folder opened at {game} is nobody's (uid 65534): the run started for root's (uid 0) game";
    QTest::newRow("the player's game through osmero-service") << Nobody << -1 << "";
    QTest::newRow("the player's game through osmero-service, root's install put there")
        << Nobody << 0 << "The game folder opened at {game} is root's (uid 0): the run started for nobody's (uid "
                          "65534) game";
}

// osmero-update's first look at the game folder, after root decided whose
// game it is (keeping root's rights, as for root's own game and
// BV_INSTALL_AS_ROOT): a folder of another owner put at the game's path
// since is refused, named with both owners, before anything in it is read.
void tst_OwnersRights::firstLookTakesTheDecidedFolder()
{
    QFETCH(uid_t, owner);
    QFETCH(int, putThere);
    QFETCH(QString, reason);
    const QString game = work("open/game");
    // Each an install of the project, as the player could copy one.
    const auto install = [&](uid_t folderOwner) {
        return makeOwnedFolder(game + "/.osmero", folderOwner, 0755) && makeOwnedFolder(game, folderOwner, 0755)
               && writeFile(game + "/.osmero/project_settings",
                            "[General]\nproject_id=" + m_fixture.projectName().toUtf8() + "\n");
    };
    QVERIFY(install(owner));
    const bvo::osmero::RunRights rights = bvo::osmero::RunRights::keepOwn(game);
    if (putThere >= 0)
        QVERIFY(QDir().rename(game, game + ".decided") && install(uid_t(putThere)));
    QString said;
    const bvo::osmero::UpdateRun::DirectoryUse use =
        bvo::osmero::UpdateRun::directoryUse(game, m_fixture.projectName(), rights, &said);
    QCOMPARE(said, reason.replace("{game}", game));
    QCOMPARE(use, reason.isEmpty() ? bvo::osmero::UpdateRun::Update : bvo::osmero::UpdateRun::Refused);
}

QTEST_GUILESS_MAIN(tst_OwnersRights)
#include "tst_OwnersRights.moc"
