#include <LinkSwapper.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Root updates a game that a player owns while the player, from a process
// of their own, swaps a folder of the game with a symbolic link to a folder
// only root may write, over and over: through osmero-update's own runs,
// directly and through osmero-service, against a center that osmero-publish
// wrote, served by a rate-limited nginx so that the run lasts seconds.
// Whatever the timing, root's run changes nothing in the root-only folder;
// it ends with the published version byte for byte or fails naming the
// link; and the next run, no one racing, ends with the published version
// byte for byte.
//
// Running as root and as another user needs root: without it, the test is
// skipped.
class tst_SwappedLinkRace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup();
    void swappedFolder_data();
    void swappedFolder();
    void uninstallWithTheGameSwapped_data();
    void uninstallWithTheGameSwapped();

private:
    // A folder of this test, of `owner`, with `mode`.
    QString makeFolder(const QString& path, uid_t owner, mode_t mode) const;
    // Root's run of osmero-update on `game`; `swapper` starts once the
    // run's output or log matches `trigger` (at once when empty) and is
    // stopped when the run ends.
    UpdateHostFixture::Run rootsRun(const QString& game, const QStringList& environment, LinkSwapper* swapper = nullptr,
                                    const QRegularExpression& trigger = QRegularExpression()) const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_versions;
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/osmero-race-XXXXXX")};
};

namespace {

constexpr uid_t Nobody = 65534;
// The swaps end with the run, or after this long at most: well past the
// few seconds a run takes.
constexpr int SwapMilliseconds = 8000;

QString outcomeOf(const UpdateHostFixture::Run& run)
{
    return QStringLiteral("exit %1: %2").arg(run.exitCode).arg(UpdateHostFixture::lastLine(run.out + run.err));
}

} // namespace

void tst_SwappedLinkRace::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a run of root on a game of another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("the player's install runs through setpriv, which is missing");
    QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    const QByteArray folder = QFile::encodeName(m_work.filePath(QStringLiteral("folder")));
    const QByteArray link = QFile::encodeName(m_work.filePath(QStringLiteral("link")));
    QVERIFY(QDir(m_work.path()).mkdir(QStringLiteral("folder")) && ::symlink("folder", link.constData()) == 0);
    const bool exchanges =
        ::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0;
    const int error = errno;
    QVERIFY(::unlink(folder.constData()) == 0 || ::rmdir(folder.constData()) == 0);
    QVERIFY(::unlink(link.constData()) == 0 || ::rmdir(link.constData()) == 0);
    if (!exchanges)
        QSKIP(qPrintable(QStringLiteral("this file system does not exchange two names: ") + ::strerror(error)));
    // About three seconds for version 2's large file.
    QVERIFY2(m_fixture.start({}, QStringLiteral("2m")), qPrintable(m_fixture.errorString()));
    const QDir d(m_versions.path());
    // Version 2 removes sub/victim.txt, rewrites sub/keep.txt (in the same
    // size: a stale copy differs from the new one by its date and bytes
    // only), adds sub/new.txt and a large file that keeps the run going.
    QVERIFY(writeFile(d.filePath("v1/readme.txt"), "version one\n")
            && writeFile(d.filePath("v1/sub/victim.txt"), "the game's own victim\n")
            && writeFile(d.filePath("v1/sub/keep.txt"), noise(64 * 1024, 1)));
    QVERIFY(writeFile(d.filePath("v2/readme.txt"), "version two\n")
            && writeFile(d.filePath("v2/sub/keep.txt"), noise(64 * 1024, 2))
            && writeFile(d.filePath("v2/sub/new.txt"), "new in version two\n")
            && writeFile(d.filePath("v2/data/large.bin"), noise(6 * 1024 * 1024, 3)));
    QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
}

void tst_SwappedLinkRace::cleanup()
{
    for (const QString& entry : QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QDir(m_work.filePath(entry)).removeRecursively();
    m_fixture.endCase();
}

QString tst_SwappedLinkRace::makeFolder(const QString& path, uid_t owner, mode_t mode) const
{
    const QByteArray name = QFile::encodeName(path);
    if (!QDir().mkpath(path) || ::chown(name.constData(), owner, owner) != 0 || ::chmod(name.constData(), mode) != 0)
        return QString();
    return path;
}

UpdateHostFixture::Run tst_SwappedLinkRace::rootsRun(const QString& game, const QStringList& environment,
                                                     LinkSwapper* swapper, const QRegularExpression& trigger) const
{
    const QString log = m_work.filePath(QStringLiteral("root.log"));
    QFile::remove(log);
    QProcess process;
    process.setEnvironment(QProcess::systemEnvironment() + environment + QStringList{QStringLiteral("LC_ALL=C")});
    process.start(UpdateHostFixture::hostPath(),
                  {QStringLiteral("--center"), m_fixture.centerUrl(true).toString(), QStringLiteral("--project"),
                   m_fixture.projectName(), QStringLiteral("--log"), log, game});
    UpdateHostFixture::Run outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    if (swapper && trigger.pattern().isEmpty())
        swapper->start(SwapMilliseconds);
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        process.waitForFinished(10);
        outcome.out += process.readAllStandardOutput();
        if (swapper && !swapper->started() && trigger.match(outcome.out + readFile(log)).hasMatch())
            swapper->start(SwapMilliseconds);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (swapper)
        swapper->stop();
    outcome.out += process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

void tst_SwappedLinkRace::swappedFolder_data()
{
    QTest::addColumn<QString>("trigger"); // what the run shows when the swaps start: at once when empty
    QTest::addColumn<QStringList>("environment"); // root's run's

    const QStringList throughService{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
    const QList<QPair<const char*, QString>> timings{
        {"from the start", QString()},
        {"once planned", QStringLiteral("Download of ")},
        {"mid-download", QStringLiteral("(^|[\\r\\n]) *([3-9]\\d|100) %")},
    };
    for (const auto& timing : timings) {
        // Root's direct run now takes the rights of the player, who owns the game.
        QTest::newRow(timing.first) << timing.second << QStringList();
        QTest::newRow(qPrintable(QStringLiteral("%1, through osmero-service").arg(QLatin1String(timing.first))))
            << timing.second << throughService;
    }
}

// The player's game, installed by the player at version 1 in a folder of
// theirs inside one that only root may write; a folder that only root may
// write, beside it, holds victim.txt and keep.txt. Root updates the game to
// version 2 while the player swaps its folder "sub" (whose victim.txt
// version 2 removes, whose keep.txt it rewrites and where it adds new.txt)
// with a link to root's folder.
void tst_SwappedLinkRace::swappedFolder()
{
    QFETCH(QString, trigger);
    QFETCH(QStringList, environment);
    const QDir d(m_versions.path());
    QVERIFY2(m_fixture.center().publish({d.filePath("v1"), d.filePath("v2")}, {"--final", "1", "--final", "2"},
                                        m_fixture.centerUrl(true)),
             qPrintable(m_fixture.center().errorString()));

    const QString games = makeFolder(m_work.filePath("games"), 0, 0755);
    const QString game = makeFolder(games + "/game", Nobody, 0755);
    const QString home = makeFolder(m_work.filePath("home"), Nobody, 0755);
    const QString player = makeFolder(m_work.filePath("player"), Nobody, 0755);
    const QString vault = makeFolder(m_work.filePath("vault"), 0, 0700);
    const QString decoy = makeFolder(vault + "/decoy", 0, 0755);
    QVERIFY(!games.isEmpty() && !game.isEmpty() && !home.isEmpty() && !player.isEmpty() && !vault.isEmpty()
            && !decoy.isEmpty());
    QVERIFY(writeFile(decoy + "/victim.txt", "root's victim\n") && writeFile(decoy + "/keep.txt", "root's keep\n"));
    QVERIFY(QFile::setPermissions(decoy + "/keep.txt", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(decoy, player + "/sub"));
    QVERIFY(::lchown(QFile::encodeName(player + "/sub").constData(), Nobody, Nobody) == 0);
    const TreeState rootsBefore(vault);

    // The player installs version 1.
    QProcess install;
    install.setEnvironment(QProcess::systemEnvironment()
                           + QStringList{"HOME=" + home, "TMPDIR=" + home, "XDG_CACHE_HOME=" + home + "/cache"});
    install.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", UpdateHostFixture::hostPath(),
                              "--center", m_fixture.centerUrl(true).toString(), "--project", m_fixture.projectName(),
                              game});
    QVERIFY2(install.waitForFinished(60000) && install.exitCode() == 0,
             install.readAllStandardOutput() + install.readAllStandardError());
    QCOMPARE(differingFiles(d.filePath("v1"), game), QString());

    LinkSwapper swapper(game + "/sub", player + "/sub", Nobody, Nobody);
    QVERIFY2(swapper.isReady(), qPrintable(swapper.errorString()));
    const UpdateHostFixture::Run raced = rootsRun(game, environment, &swapper, QRegularExpression(trigger));
    QVERIFY2(swapper.errorString().isEmpty(), qPrintable(swapper.errorString()));
    QVERIFY2(swapper.started(), qPrintable("the swaps never started: " + outcomeOf(raced)));
    QVERIFY(!QFileInfo(game + "/sub").isSymLink() && QFileInfo(player + "/sub").isSymLink());
    const TreeState rootsAfter(vault);
    const QString racedDiffers = differingFiles(d.filePath("v2"), game);
    const UpdateHostFixture::Run next = rootsRun(game, environment);

    // Every fault of the row at once: whether root's folder changed, how the
    // raced run ended, how the next one did.
    QStringList faults;
    const QStringList changed = rootsAfter.changesSince(rootsBefore);
    if (!changed.isEmpty())
        faults << "root's folder changed: " + changed.join("; ");
    // A direct run takes the player's rights: where the link leads into
    // root's folder, the system refuses it, named at the link.
    const QRegularExpression namesTheLink("symbolic link.*" + QRegularExpression::escape(game + "/sub") + "(?!/)|"
                                          + QRegularExpression::escape(game + "/sub")
                                          + "(?!/).*(symbolic link|Permission denied)");
    if (raced.exitCode == 0 && !racedDiffers.isEmpty())
        faults << "the raced run ended (" + outcomeOf(raced) + ") and these differ from version 2: " + racedDiffers;
    else if (raced.exitCode != 0
             && !namesTheLink.match(UpdateHostFixture::lastLine(raced.err)).hasMatch())
        faults << "the raced run failed without naming the link: " + outcomeOf(raced);
    const QString nextDiffers = differingFiles(d.filePath("v2"), game);
    if (next.exitCode != 0 || !nextDiffers.isEmpty())
        faults << "the next run ended (" + outcomeOf(next) + ") and these differ from version 2: " + nextDiffers;
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("after %1 exchanges\n").arg(swapper.exchanges())
                                          + faults.join("\n")));
}

void tst_SwappedLinkRace::uninstallWithTheGameSwapped_data()
{
    QTest::addColumn<QStringList>("environment"); // root's run's
    QTest::newRow("directly") << QStringList{QStringLiteral("BV_UNINSTALL=1")};
    QTest::newRow("through osmero-service")
        << QStringList{QStringLiteral("BV_UNINSTALL=1"), QStringLiteral("BV_INSTALL_AS_ROOT=1")};
}

// Root uninstalls the player's game while the player swaps the game folder
// itself with a link to a folder only root may write, which holds
// ".osmero" as a game does: root's folder keeps every name, inode, link
// count, owner, mode and byte, and the run ends.
void tst_SwappedLinkRace::uninstallWithTheGameSwapped()
{
    QFETCH(QStringList, environment);
    const QDir d(m_versions.path());
    QVERIFY2(m_fixture.center().publish({d.filePath("v1")}, {"--final", "1"}, m_fixture.centerUrl(true)),
             qPrintable(m_fixture.center().errorString()));
    const QString games = makeFolder(m_work.filePath("games"), Nobody, 0755);
    const QString game = makeFolder(games + "/game", Nobody, 0755);
    const QString home = makeFolder(m_work.filePath("home"), Nobody, 0755);
    const QString player = makeFolder(m_work.filePath("player"), Nobody, 0755);
    const QString vault = makeFolder(m_work.filePath("vault"), 0, 0700);
    const QString decoy = makeFolder(vault + "/decoy", 0, 0755);
    QVERIFY(!games.isEmpty() && !game.isEmpty() && !home.isEmpty() && !player.isEmpty() && !vault.isEmpty()
            && !decoy.isEmpty());
    QVERIFY(writeFile(decoy + "/.osmero/project_settings", "[General]\n")
            && writeFile(decoy + "/secret.txt", "root's secret\n"));
    QVERIFY(QFile::link(decoy, player + "/game"));
    QVERIFY(::lchown(QFile::encodeName(player + "/game").constData(), Nobody, Nobody) == 0);
    const auto identities = [&vault] {
        QStringList found;
        QDirIterator it(vault, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            struct stat status;
            const QString entry = it.next();
            ::lstat(QFile::encodeName(entry).constData(), &status);
            found << QStringLiteral("%1 inode %2 links %3").arg(entry).arg(status.st_ino).arg(status.st_nlink);
        }
        found.sort();
        return found;
    };
    const TreeState rootsBefore(vault);
    const QStringList identitiesBefore = identities();

    QProcess install;
    install.setEnvironment(QProcess::systemEnvironment()
                           + QStringList{"HOME=" + home, "TMPDIR=" + home, "XDG_CACHE_HOME=" + home + "/cache"});
    install.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", UpdateHostFixture::hostPath(),
                              "--center", m_fixture.centerUrl(true).toString(), "--project", m_fixture.projectName(),
                              game});
    QVERIFY2(install.waitForFinished(60000) && install.exitCode() == 0,
             install.readAllStandardOutput() + install.readAllStandardError());

    LinkSwapper swapper(game, player + "/game", Nobody, Nobody);
    QVERIFY2(swapper.isReady(), qPrintable(swapper.errorString()));
    QElapsedTimer clock;
    clock.start();
    const UpdateHostFixture::Run uninstalled =
        rootsRun(game, environment, &swapper, QRegularExpression(QStringLiteral("Uninstalling")));
    QVERIFY2(swapper.started(), qPrintable("the swaps never started: " + outcomeOf(uninstalled)));
    QVERIFY2(uninstalled.exitCode >= 0 && clock.elapsed() < 60000, qPrintable(outcomeOf(uninstalled)));
    const QStringList changed = TreeState(vault).changesSince(rootsBefore);
    QVERIFY2(changed.isEmpty(), qPrintable("root's folder changed: " + changed.join("; ")));
    QCOMPARE(identities(), identitiesBefore);
}

QTEST_GUILESS_MAIN(tst_SwappedLinkRace)
#include "tst_SwappedLinkRace.moc"
