#include <PeakMemory.h>
#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// A player's folder nested 20,000 deep in the game, made one level at a
// time (its path passes PATH_MAX soon), through osmero-update's own runs
// against a center that osmero-publish wrote, served by nginx: an update
// leaves it out of its look at the game, names it in its log and brings the
// game to the next version beside it; an uninstallation removes it with the
// game. No run's peak memory comes near what a walk that keeps something
// per level takes. In the player's own run, and in root's run on the
// player's game that keeps root's rights, its file work through
// osmero-service.
//
// Needs root (the player is "nobody"): without it, the test is skipped.
class tst_DeepFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void updateAndUninstallation_data();
    void updateAndUninstallation();

private:
    QString work(const QString& name) const { return m_work->filePath(name); }
    // A run of osmero-update on `game` by the player (as "nobody") or root,
    // its log in `log` below the test's folder that everyone may write.
    UpdateHostFixture::Run run(const QString& game, bool byPlayer, const QString& log,
                               const QStringList& environment) const;

    UpdateHostFixture m_fixture;
    std::unique_ptr<QTemporaryDir> m_work;
};

namespace {

constexpr uid_t Nobody = 65534;
constexpr int Levels = 20000;
// Far above what a run of this small game takes (some 60 MB), far below what
// a walk that keeps something per level takes of 20,000 levels.
constexpr qint64 MemoryBound = 256 * 1024 * 1024;

} // namespace

void tst_DeepFolders::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the player's runs and root's in the player's game need root");
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

// players/ is the player's, vault/ root's alone, open/ everyone's (as /tmp).
void tst_DeepFolders::init()
{
    QVERIFY(m_fixture.beginCase());
    m_work.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/osmero-deep-XXXXXX")));
    QVERIFY(::chmod(QFile::encodeName(m_work->path()).constData(), 0755) == 0);
    QVERIFY(makeOwnedFolder(work("players/game"), Nobody, 0755) && makeOwnedFolder(work("vault"), 0, 0700)
            && makeOwnedFolder(work("open"), 0, 01777));
    QVERIFY(::chown(QFile::encodeName(work("players")).constData(), Nobody, Nobody) == 0);
}

void tst_DeepFolders::cleanup()
{
    // QTemporaryDir's removal goes by paths, which stop at PATH_MAX.
    QVERIFY(removeDeepTree(QFile::encodeName(work("players/game"))));
    m_work.reset();
    m_fixture.endCase();
}

UpdateHostFixture::Run tst_DeepFolders::run(const QString& game, bool byPlayer, const QString& log,
                                            const QStringList& environment) const
{
    const QStringList arguments{UpdateHostFixture::hostPath(), "--center", m_fixture.centerUrl().toString(),
                                "--project", m_fixture.projectName(), "--log", work("open/" + log), game};
    QProcess process;
    const QString home = byPlayer ? work("players") : work("vault");
    process.setEnvironment(QProcess::systemEnvironment() + environment
                           + QStringList{"LC_ALL=C", "HOME=" + home, "TMPDIR=" + work("open"),
                                         "XDG_CACHE_HOME=" + home + "/cache"});
    if (byPlayer)
        process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"} + arguments);
    else
        process.start(arguments.first(), arguments.mid(1));
    UpdateHostFixture::Run run;
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished(5000);
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

void tst_DeepFolders::updateAndUninstallation_data()
{
    QTest::addColumn<bool>("byPlayer"); // the player's own run, else root's
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("the player's own run") << true << QStringList();
    QTest::newRow("root's run in the player's game, through osmero-service")
        << false << QStringList{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
}

// One folder of 20,000 levels for both runs: on some disks each level's
// removal takes milliseconds.
void tst_DeepFolders::updateAndUninstallation()
{
    QFETCH(bool, byPlayer);
    QFETCH(QStringList, environment);
    const QString game = work("players/game");
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run install = run(game, byPlayer, "install.log", environment);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    QVERIFY(makeNestedFolders(QFile::encodeName(game), Levels, "d", "deep.sav", Nobody));
    QVERIFY2(m_fixture.publish(2), qPrintable(m_fixture.center().errorString()));

    const UpdateHostFixture::Run update = run(game, byPlayer, "update.log", environment);
    QVERIFY2(update.exitCode == 0, update.out + update.err);
    qint64 peak = PeakMemory::ofChildren();
    QVERIFY2(peak > 0 && peak < MemoryBound, qPrintable(QStringLiteral("peak of the runs: %1 bytes").arg(peak)));
    const QString line = QStringLiteral("Leaving out the folder %1/%2: it lies more than 256 folders deep in %1")
                             .arg(game, QString::fromLatin1(nestedPath(257, "d")));
    const QByteArray log = readFile(work("open/update.log"));
    QVERIFY2(log.contains(line.toUtf8()), log.right(2000));
    QCOMPARE(readNestedFile(QFile::encodeName(game), Levels, "d", "deep.sav"), QByteArray("deep.sav"));
    QVERIFY(QFileInfo(game + "/d").isDir());
    QCOMPARE(m_fixture.differences("v2", game), QString());

    const UpdateHostFixture::Run uninstall =
        run(game, byPlayer, "uninstall.log", environment + QStringList{QStringLiteral("BV_UNINSTALL=1")});
    QVERIFY2(uninstall.exitCode == 0, uninstall.out + uninstall.err + readFile(work("open/uninstall.log")).right(2000));
    peak = PeakMemory::ofChildren();
    QVERIFY2(peak > 0 && peak < MemoryBound, qPrintable(QStringLiteral("peak of the runs: %1 bytes").arg(peak)));
    struct stat status;
    QVERIFY2(::lstat(QFile::encodeName(game).constData(), &status) != 0 && errno == ENOENT,
             "the game folder is gone, the player's folders with it");
}

QTEST_GUILESS_MAIN(tst_DeepFolders)
#include "tst_DeepFolders.moc"
