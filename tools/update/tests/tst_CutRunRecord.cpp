#include <TestFiles.h>
#include <TreeState.h>
#include <UpdateHostFixture.h>

#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// What an update cut short leaves for its game folder, through
// osmero-update, centers that osmero-publish wrote and nginx: the record
// goes with the folder wherever it is moved, whichever user runs next, and
// to no other folder; a check of the folder says that its last update did
// not complete and changes nothing on disk; a run that completes leaves
// nothing of it behind; a run that can not record itself changes nothing.
//
// The game is small and its update large, so that a run killed (kill -9)
// once one of the update's files is in place leaves a mix of versions 1
// and 2. Running as another user, here "nobody" through setpriv, needs
// root; its rows are skipped otherwise.
class tst_CutRunRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }

    void recordFollowsItsFolder_data();
    void recordFollowsItsFolder();
    void checkChangesNothing_data();
    void checkChangesNothing();
    void checksOfAMissingFolderMakeNothing();
    void unwritableMarkerStopsTheRun();
    void earlierRecordOfNoGame_data();
    void earlierRecordOfNoGame();
    void earlierRecordKeptUntilSaved();
    void planningAgainIsBounded();
    void resumedInOneRun_data();
    void resumedInOneRun();
    void oneRunPerFolder_data();
    void oneRunPerFolder();

private:
    // Who runs osmero-update, and the cache that is theirs.
    struct User
    {
        QStringList prefix;
        QStringList environment;
        QString cache; // the project's per-user cache directory
    };

    User root() const;
    // False, with the reason in *skip, where nobody can not run it.
    bool nobody(const QString& work, User* user, QString* skip) const;
    bool publish();
    // One run on `game`; `center` empty: the case's, rate-limited. With
    // `killWhen`, the run is killed (kill -9) once it holds, and the exit
    // code is -1 only when it was.
    UpdateHostFixture::Run run(const User& user, const QStringList& arguments, const QString& game,
                               const QUrl& center = QUrl(), const std::function<bool()>& killWhen = {},
                               int timeoutMs = 120000) const;
    // Starts that run in `process` and returns.
    void start(QProcess& process, const User& user, const QStringList& arguments, const QString& game,
               const QUrl& center = QUrl()) const;
    // An update of `game` from 1 to 2 killed once one of its files is in
    // place; false when it ended otherwise.
    bool cutUpdate(const User& user, const QString& game) const;
    // The record of `game`'s cut update moved to where an earlier build kept
    // it: below "folders/" and the digest of the folder's path, or in the
    // cache itself (`ofFolder` false), its marker as that build wrote it.
    // Returns the earlier record's directory; empty on failure.
    static QString asEarlierBuild(const QString& game, const QString& cache, bool ofFolder);
    QString differences(const QString& version, const QString& game) const;
    // Empty when nothing of a run is left in the game's system directory
    // and in `cache` beyond `allowed`; otherwise what is.
    static QString recordLeft(const QString& game, const QString& cache, const QStringList& allowed);
    // Installs the published version 1 in `game` as `user`: empty when it
    // does, otherwise how the install ended.
    QString installedVersion1(const User& user, const QString& game) const;
    // Runs an update of `game` as `user`: empty when it ends with version 2
    // and leaves no record; otherwise what went wrong.
    QString updatedToVersion2(const User& user, const QString& game) const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_versions;
};

namespace {

constexpr uid_t Nobody = 65534;
constexpr int FileSize = 256 * 1024;

// A directory every user may reach, of `owner`.
QString openDirectory(const QString& path, uid_t owner)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                    | QFile::ExeOther);
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0 ? path : QString();
}

// Entries of `directory` (itself included) whose owner or group is not `owner`.
QStringList ownedByOthers(const QString& directory, uid_t owner)
{
    QStringList others;
    for (const QString& path : TreeState(directory).paths()) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_uid != owner || st.st_gid != owner))
            others << QStringLiteral("%1 (%2:%3)").arg(path).arg(st.st_uid).arg(st.st_gid);
    }
    return others;
}

// A URL where nothing answers: a port just closed.
QUrl deadCenter()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
}

} // namespace

void tst_CutRunRecord::initTestCase()
{
    // 0.5 MB for the install, 0.75 MB for the update to version 2: seconds
    // at nginx's rate, each of its files landing a second after the other.
    QVERIFY2(m_fixture.start({}, QStringLiteral("256k")), qPrintable(m_fixture.errorString()));
    const QDir d(m_versions.path());
    bool written = true;
    for (const char* version : {"v1", "v2", "v3"})
        written = written && writeFile(d.filePath(QString("%1/bin/game").arg(version)), "#!/bin/sh\necho game\n");
    written = written && writeFile(d.filePath("v1/data/a0.bin"), noise(FileSize, 10))
              && writeFile(d.filePath("v1/data/a1.bin"), noise(FileSize, 11))
              && writeFile(d.filePath("v1/readme.txt"), "version one\n")
              && writeFile(d.filePath("v2/data/a0.bin"), noise(FileSize, 20))
              && writeFile(d.filePath("v2/data/a1.bin"), noise(FileSize, 21))
              && writeFile(d.filePath("v2/data/b.bin"), noise(FileSize, 30))
              && writeFile(d.filePath("v2/readme.txt"), "version two\n")
              && writeFile(d.filePath("v2/cfg/settings.ini"), "[video]\nwidth=640\n")
              && writeFile(d.filePath("v3/data/a0.bin"), noise(FileSize, 40))
              && writeFile(d.filePath("v3/data/a1.bin"), noise(FileSize, 21))
              && writeFile(d.filePath("v3/data/b.bin"), noise(FileSize, 30))
              && writeFile(d.filePath("v3/readme.txt"), "version three\n")
              && writeFile(d.filePath("v3/cfg"), "width=800\n")
              && writeFile(d.filePath("v3/data/c.bin"), noise(4 * FileSize, 50));
    QVERIFY(written);
    QVERIFY(QFile::setPermissions(m_versions.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther));
}

tst_CutRunRecord::User tst_CutRunRecord::root() const
{
    User user;
    user.cache = m_fixture.projectCacheDir();
    return user;
}

bool tst_CutRunRecord::nobody(const QString& work, User* user, QString* skip) const
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty()) {
        *skip = QStringLiteral("running as nobody needs root and setpriv");
        return false;
    }
    user->prefix = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")};
    // Its own temporary and cache directories, in this test's.
    const QString home = openDirectory(work + QStringLiteral("/home"), Nobody);
    user->environment << QStringLiteral("HOME=") + home << QStringLiteral("TMPDIR=") + home
                      << QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache");
    user->cache = home + QStringLiteral("/Brenvo/") + m_fixture.projectName();
    QProcess probe;
    probe.start(setpriv, user->prefix.mid(1) + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--version")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *skip = QStringLiteral("nobody can not run osmero-update here: ") + probe.readAllStandardError();
        return false;
    }
    return true;
}

bool tst_CutRunRecord::publish()
{
    const QDir d(m_versions.path());
    return m_fixture.center().publish({d.filePath("v1"), d.filePath("v2"), d.filePath("v3")},
                                      {"--final", "1", "--final", "2", "--final", "3"}, m_fixture.centerUrl(true));
}

void tst_CutRunRecord::start(QProcess& process, const User& user, const QStringList& arguments, const QString& game,
                             const QUrl& center) const
{
    // The system's words for its errors, as the expected lines spell them.
    process.setEnvironment(QProcess::systemEnvironment() + user.environment + QStringList{QStringLiteral("LC_ALL=C")});
    const QStringList command = user.prefix
                                + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--center"),
                                              (center.isEmpty() ? m_fixture.centerUrl(true) : center).toString(),
                                              QStringLiteral("--project"), m_fixture.projectName()}
                                + arguments + QStringList{game};
    process.start(command.first(), command.mid(1));
}

UpdateHostFixture::Run tst_CutRunRecord::run(const User& user, const QStringList& arguments, const QString& game,
                                             const QUrl& center, const std::function<bool()>& killWhen,
                                             int timeoutMs) const
{
    QProcess process;
    start(process, user, arguments, game, center);
    UpdateHostFixture::Run outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    bool killed = false;
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        process.waitForFinished(10);
        if (!killed && killWhen && process.state() == QProcess::Running && killWhen()) {
            killed = true;
            process.kill();
        }
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return outcome;
    }
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    else if (!killed)
        outcome.exitCode = -2;
    return outcome;
}

bool tst_CutRunRecord::cutUpdate(const User& user, const QString& game) const
{
    const QDir v2(QDir(m_versions.path()).filePath("v2"));
    const auto inPlace = [&] {
        for (const char* file : {"data/a0.bin", "data/a1.bin", "data/b.bin"}) {
            if (readFile(QDir(game).filePath(file)) == readFile(v2.filePath(file)))
                return true;
        }
        return false;
    };
    const UpdateHostFixture::Run cut = run(user, {}, game, QUrl(), inPlace);
    // A mix of both versions.
    return cut.exitCode == -1 && inPlace() && !differences("v2", game).isEmpty() && !differences("v1", game).isEmpty();
}

QString tst_CutRunRecord::asEarlierBuild(const QString& game, const QString& cache, bool ofFolder)
{
    const QString marker = game + "/.osmero/update_in_progress";
    const QString journal = game + "/.osmero/update_nodes_cache";
    QByteArray base = readFile(marker);
    const int end = base.indexOf('\0');
    if (end < 0 || !QFileInfo(journal).isFile())
        return QString();
    base.truncate(end);
    const QString folder = QFileInfo(game).canonicalFilePath();
    const QString place =
        ofFolder ? cache + "/folders/"
                       + QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex()
                 : cache;
    // As that build wrote it: the versions, then the folder it was for.
    QByteArray content = base + '\0' + "target=2";
    if (ofFolder)
        content += "\nfolder=" + folder.toUtf8();
    if (!QDir().mkpath(place) || !writeFile(place + "/update_in_progress", content)
        || !QFile::rename(journal, place + "/update_nodes_cache") || !QFile::remove(marker))
        return QString();
    return place;
}

QString tst_CutRunRecord::differences(const QString& version, const QString& game) const
{
    return differingFiles(QDir(m_versions.path()).filePath(version), game);
}

QString tst_CutRunRecord::installedVersion1(const User& user, const QString& game) const
{
    const UpdateHostFixture::Run install = run(user, {}, game);
    return install.exitCode == 0 ? QString() : QString(install.out + install.err);
}

QString tst_CutRunRecord::updatedToVersion2(const User& user, const QString& game) const
{
    const UpdateHostFixture::Run updated = run(user, {}, game);
    if (updated.exitCode != 0 || !UpdateHostFixture::reachedLine(updated.out).startsWith("Version 2: "))
        return QStringLiteral("the update ended with %1: %2").arg(updated.exitCode).arg(QString(updated.out + updated.err));
    const QString differing = differences("v2", game);
    if (!differing.isEmpty())
        return QStringLiteral("these differ from version 2: ") + differing;
    const QString left = recordLeft(game, user.cache, {"cache"});
    return left.isEmpty() ? QString() : QStringLiteral("left of its record: ") + left;
}

QString tst_CutRunRecord::recordLeft(const QString& game, const QString& cache, const QStringList& allowed)
{
    QStringList left;
    for (const char* name : {"update_in_progress", "update_nodes_cache"}) {
        if (QFileInfo::exists(game + QStringLiteral("/.osmero/") + QLatin1String(name)))
            left << game + QStringLiteral("/.osmero/") + QLatin1String(name);
    }
    for (const QString& entry : QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!allowed.contains(entry))
            left << cache + QLatin1Char('/') + entry;
    }
    return left.join(QStringLiteral(", "));
}

void tst_CutRunRecord::recordFollowsItsFolder_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"moved", "renamed", "moved back", "copied (cp -a)",
                            "copied (cp -a), the original resumed first", "fresh install at the old path",
                            "root cut, the player runs", "root cut through osmero-service, the player runs",
                            "root cut through osmero-service, a fresh install at the old path",
                            "moved, updated through osmero-service", "copied (cp -a), updated through osmero-service",
                            "copied (cp -a), updated through osmero-service, the original resumed first",
                            "copied (cp -a) after an earlier build's cut through osmero-service",
                            "copied (cp -a) after an earlier build's cut through osmero-service, the original "
                            "resumed first"})
        QTest::newRow(how) << QString(how);
}

// An update from 1 to 2 killed with some of its files in place, then the
// folder moved, renamed, moved and brought back, copied (each copy resumed
// on its own, in either order), or left for a fresh install at its old
// path; or cut by root in a player's game, with the player's rights or
// root's own through osmero-service; or moved or copied, its updates going
// through osmero-service (as for a game of root's). Every run keeps its
// journal in the game, none in a user's cache. An earlier build kept the
// journal of a run through the service in its user's cache, named by the
// marker (without the folder's identity): each folder that resumes it takes
// a copy and leaves it whole for the other. Where the game now is, its
// player's check says that its update did not complete, the next run ends
// with version 2 byte for byte and leaves nothing of either run behind; a
// fresh install at the old path installs version 1, and a copy resumes on
// its own.
void tst_CutRunRecord::recordFollowsItsFolder()
{
    QFETCH(QString, how);
    QTemporaryDir work;
    QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    const bool rootCuts = how.startsWith(QLatin1String("root cut"));
    const bool throughService = how.contains(QLatin1String("through osmero-service"));
    const bool copied = how.startsWith(QLatin1String("copied (cp -a)"));
    const bool originalFirst = how.endsWith(QLatin1String("the original resumed first"));
    const bool earlier = how.contains(QLatin1String("an earlier build's"));
    const bool fresh = how.endsWith(QLatin1String("a fresh install at the old path"))
                       || how == QLatin1String("fresh install at the old path");
    User player = root();
    QString skip;
    if (rootCuts && !nobody(work.path(), &player, &skip))
        QSKIP(qPrintable(skip));
    if (throughService && !rootCuts)
        player.environment << QStringLiteral("BV_INSTALL_AS_ROOT=1");
    User cutter = rootCuts ? root() : player;
    if (rootCuts && throughService)
        cutter.environment << QStringLiteral("BV_INSTALL_AS_ROOT=1");
    const uid_t owner = rootCuts ? Nobody : ::geteuid();
    const QString games = openDirectory(work.filePath("games"), ::geteuid());
    const QString elsewhere = openDirectory(work.filePath("elsewhere"), ::geteuid());
    const QString first = games + "/A";
    QVERIFY(!openDirectory(first, owner).isEmpty());
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));

    const UpdateHostFixture::Run install = run(player, {}, first);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    QCOMPARE(differences("v1", first), QString());
    // Root's cut run in the player's game takes the owner's rights, unless
    // it goes through osmero-service.
    QVERIFY(cutUpdate(cutter, first));
    QCOMPARE(ownedByOthers(first, owner), QStringList());
    // The earlier build's journal, in the cache and named by the marker
    // (made from where the cut run kept it).
    const QString earlierJournal = player.cache + "/runs/0a1b2c3d/update_nodes_cache";
    QByteArray earlierRecords;
    if (earlier) {
        QString journal = first + "/.osmero/update_nodes_cache";
        if (!QFileInfo::exists(journal) && QFileInfo::exists(player.cache + "/runs"))
            journal = QDirIterator(player.cache + "/runs", QDir::Dirs | QDir::NoDotAndDotDot).next()
                      + "/update_nodes_cache";
        QByteArray marker = readFile(first + "/.osmero/update_in_progress");
        QVERIFY(marker.contains('\0'));
        marker.truncate(marker.indexOf('\0'));
        QVERIFY(QDir().mkpath(QFileInfo(earlierJournal).absolutePath()));
        QVERIFY(QFile::rename(journal, earlierJournal));
        QVERIFY(writeFile(first + "/.osmero/update_in_progress", marker + '\0' + "target=2\nrun=0a1b2c3d"));
        earlierRecords = readFile(earlierJournal);
        QVERIFY(!earlierRecords.isEmpty());
    } else {
        QVERIFY(QFileInfo(first + "/.osmero/update_nodes_cache").isFile());
        QVERIFY2(!QFileInfo::exists(cutter.cache + "/runs"), "no journal in the cache");
    }
    const QStringList allowed = earlier ? QStringList{"cache", "runs"} : QStringList{"cache"};

    const QByteArray interrupted = "Update needed: version 2 (an interrupted update from version 1)";
    QString game = first;
    if (how.startsWith(QLatin1String("moved")) || fresh) {
        game = elsewhere + "/A";
    } else if (how == QLatin1String("renamed")) {
        game = games + "/renamed";
    } else if (copied) {
        game = games + "/copy";
        QCOMPARE(QProcess::execute("cp", {"-a", first, game}), 0);
    }
    if (game != first && !copied)
        QVERIFY(QDir().rename(first, game));
    if (how == QLatin1String("moved back")) {
        const UpdateHostFixture::Run away = run(player, {"--check"}, game);
        QVERIFY2(away.exitCode == 10 && UpdateHostFixture::lastLine(away.out) == interrupted, away.out + away.err);
        QVERIFY(QDir().rename(game, first));
        game = first;
    }
    if (fresh) {
        // An empty folder of the player's where the game was.
        QVERIFY(!openDirectory(first, owner).isEmpty());
        const UpdateHostFixture::Run installed = run(player, {}, first);
        QVERIFY2(installed.exitCode == 0, installed.out + installed.err);
        QCOMPARE(UpdateHostFixture::reachedLine(installed.out), QString("Version 1: 4 added, 0 modified, 0 removed"));
        QCOMPARE(differences("v1", first), QString());
        const UpdateHostFixture::Run freshCheck = run(player, {"--check"}, first);
        QCOMPARE(UpdateHostFixture::lastLine(freshCheck.out), QString("Update available: version 2 (installed: 1)"));
    }

    // Each copy resumes what it holds, whichever runs first, and leaves the
    // other's record as it was.
    const auto resumes = [&](const QString& folder, const QString& other) {
        const QByteArray otherJournal = readFile(other + "/.osmero/update_nodes_cache");
        const UpdateHostFixture::Run check = run(player, {"--check"}, folder);
        QVERIFY2(check.exitCode == 10, check.out + check.err);
        QCOMPARE(UpdateHostFixture::lastLine(check.out), QString(interrupted));
        const UpdateHostFixture::Run resumed = run(player, {}, folder);
        QVERIFY2(resumed.exitCode == 0, resumed.out + resumed.err);
        QVERIFY2(UpdateHostFixture::reachedLine(resumed.out).startsWith("Version 2: "), resumed.out.constData());
        QCOMPARE(differences("v2", folder), QString());
        QCOMPARE(recordLeft(folder, player.cache, allowed), QString());
        if (!other.isEmpty())
            QCOMPARE(readFile(other + "/.osmero/update_nodes_cache"), otherJournal);
        if (earlier)
            QCOMPARE(readFile(earlierJournal), earlierRecords);
        const UpdateHostFixture::Run after = run(player, {"--check"}, folder);
        QVERIFY2(after.exitCode == 10, after.out + after.err);
        QCOMPARE(UpdateHostFixture::lastLine(after.out), QString("Update available: version 3 (installed: 2)"));
    };
    if (copied && originalFirst)
        resumes(first, game);
    if (!QTest::currentTestFailed())
        resumes(game, copied ? first : QString());
    if (copied && !originalFirst && !QTest::currentTestFailed())
        resumes(first, QString());
    if (QTest::currentTestFailed())
        return;

    if (rootCuts) {
        QCOMPARE(ownedByOthers(game, owner), QStringList());
        // Root's cut run left its lock file, and nothing for the game.
        QCOMPARE(recordLeft(game, root().cache, {"cache", "update_in_progress_lock"}), QString());
    }
}

void tst_CutRunRecord::checkChangesNothing_data()
{
    QTest::addColumn<bool>("earlierBuild"); // the record where an earlier build kept it
    QTest::addColumn<bool>("centerUp");
    QTest::addColumn<bool>("cacheMade"); // the checking user's cache exists
    QTest::newRow("a cut update, the center up") << false << true << true;
    QTest::newRow("a cut update, the center down") << false << false << true;
    QTest::newRow("an earlier build's record, the center up") << true << true << true;
    QTest::newRow("an earlier build's record, the center down") << true << false << true;
    QTest::newRow("a cut update, no cache made yet") << false << true << false;
}

// A check of a game whose update was cut, its record where this build keeps
// it or where an earlier build kept it (in the per-user cache, for no
// folder in particular): not one entry of the game or of the cache
// changes, whether the center answers or not; where the checking user has
// no cache yet, none is made. The update that follows takes the record up,
// ends with version 2 and leaves none of it.
void tst_CutRunRecord::checkChangesNothing()
{
    QFETCH(bool, earlierBuild);
    QFETCH(bool, centerUp);
    QFETCH(bool, cacheMade);
    QTemporaryDir work;
    const User user = root();
    // Its own temporary and cache directories, empty.
    User checker = user;
    if (!cacheMade) {
        QVERIFY(QDir().mkpath(work.filePath("tmp")));
        checker.environment << "TMPDIR=" + work.filePath("tmp") << "XDG_CACHE_HOME=" + work.filePath("xdg");
        checker.cache = work.filePath("tmp");
    }
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(user, game), QString());
    QVERIFY(cutUpdate(user, game));
    if (earlierBuild) {
        // One marker and one journal for the project, in its cache itself.
        QStringList places{game + "/.osmero"};
        QDirIterator folders(user.cache + "/folders", QDir::Dirs | QDir::NoDotAndDotDot);
        while (folders.hasNext())
            places << folders.next();
        for (const QString& place : places) {
            if (QFileInfo::exists(place + "/update_nodes_cache"))
                QVERIFY(QFile::rename(place + "/update_nodes_cache", user.cache + "/update_nodes_cache"));
            QFile::remove(place + "/update_in_progress");
        }
        QVERIFY(QDir(user.cache + "/folders").removeRecursively());
        QVERIFY(writeFile(user.cache + "/update_in_progress", QByteArray("1\0target=2", 10)));
    }

    const TreeState gameBefore(game);
    const TreeState cacheBefore(checker.cache);
    const UpdateHostFixture::Run check = run(checker, {"--check"}, game, centerUp ? QUrl() : deadCenter());
    QCOMPARE(TreeState(game).changesSince(gameBefore).join('\n'), QString());
    QCOMPARE(TreeState(checker.cache).changesSince(cacheBefore).join('\n'), QString());
    QVERIFY(!QFileInfo::exists(work.filePath("xdg")));
    if (centerUp) {
        QVERIFY2(check.exitCode == 10, check.out + check.err);
        QCOMPARE(UpdateHostFixture::lastLine(check.out),
                 QString("Update needed: version 2 (an interrupted update from version 1)"));
    } else {
        QVERIFY2(check.exitCode == 1, check.out + check.err);
    }

    QCOMPARE(updatedToVersion2(user, game), QString());
}

// Two checks of a game folder not made yet, with a temporary folder of
// their own: nothing is left, in that folder or where the game would go
// (the empty folder a check reads as the game's goes with it), and the
// second is answered as the first. The install that follows makes the
// cache, private to its user; a check then finds it as the run left it.
void tst_CutRunRecord::checksOfAMissingFolderMakeNothing()
{
    QTemporaryDir work;
    User user = root();
    QVERIFY(QDir().mkpath(work.filePath("tmp")));
    user.environment << "TMPDIR=" + work.filePath("tmp") << "XDG_CACHE_HOME=" + work.filePath("xdg");
    user.cache = work.filePath("tmp/Brenvo/") + m_fixture.projectName();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));

    const TreeState before(work.path());
    for (int check = 0; check < 2; ++check) {
        const UpdateHostFixture::Run checked = run(user, {"--check"}, game);
        QVERIFY2(checked.exitCode == 10, checked.out + checked.err);
        QVERIFY2(UpdateHostFixture::lastLine(checked.out).startsWith("Update available: version "),
                 qPrintable(checked.out));
        QCOMPARE(TreeState(work.path()).paths(), before.paths());
    }

    QCOMPARE(installedVersion1(user, game), QString());
    struct stat cache;
    QCOMPARE(::lstat(QFile::encodeName(user.cache).constData(), &cache), 0);
    QVERIFY(S_ISDIR(cache.st_mode));
    QCOMPARE(cache.st_mode & 0777, mode_t(0700));
    const UpdateHostFixture::Run after = run(user, {"--check"}, game);
    QVERIFY2(after.exitCode == 0 || after.exitCode == 10, after.out + after.err);
}

// A marker that can not be written (a folder stands at its name) stops the
// update before it fetches or changes anything, and says which file and
// why; once it can be, the update goes through.
void tst_CutRunRecord::unwritableMarkerStopsTheRun()
{
    QTemporaryDir work;
    const User user = root();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(user, game), QString());
    const QString marker = game + "/.osmero/update_in_progress";
    QVERIFY(writeFile(marker + "/kept", "kept"));

    const TreeState before(game);
    const int requests = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run refused = run(user, {}, game);
    QVERIFY2(refused.exitCode == 1, refused.out + refused.err);
    const QString said = UpdateHostFixture::lastLine(refused.err);
    QVERIFY2(QRegularExpression("^Error 146: Can not set the update marker: " + QRegularExpression::escape(marker)
                                + ": [A-Z][a-z ]+$")
                 .match(said)
                 .hasMatch(),
             qPrintable(said));
    QCOMPARE(TreeState(game).changesSince(before).join('\n'), QString());
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requests))
        QVERIFY2(!request.uri.endsWith(".zip") && !request.uri.endsWith(".ozpc"), qPrintable(request.uri));

    QVERIFY(QDir(marker).removeRecursively());
    const UpdateHostFixture::Run next = run(user, {}, game);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QCOMPARE(differences("v2", game), QString());
}

void tst_CutRunRecord::earlierRecordOfNoGame_data()
{
    QTest::addColumn<QString>("atPath");  // what the earlier record's folder path holds
    QTest::addColumn<bool>("ofFolder");   // below "folders/", or in the cache itself
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("the folder gone, a fresh install")
        << "nothing" << true << "Version 1: 4 added, 0 modified, 0 removed";
    QTest::newRow("the folder empty") << "an empty folder" << true << "Version 1: 4 added, 0 modified, 0 removed";
    QTest::newRow("the folder holding another install")
        << "another install" << true << "Version 2: 2 added, 3 modified, 0 removed";
    QTest::newRow("for no folder, the folder gone")
        << "nothing" << false << "Version 1: 4 added, 0 modified, 0 removed";
}

// An earlier build's update from 1 to 2 cut in a folder, its record where
// that build kept it; then the folder deleted and installed again, emptied,
// or holding another install of the game. The run there takes nothing of
// that record: it ends in one go, with no word of resuming, and removes a
// record left for its folder's path; one for no folder stays for the game
// it may belong to.
void tst_CutRunRecord::earlierRecordOfNoGame()
{
    QFETCH(QString, atPath);
    QFETCH(bool, ofFolder);
    QFETCH(QString, lastLine);
    QTemporaryDir work;
    const User user = root();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(user, game), QString());
    QVERIFY(cutUpdate(user, game));
    const QString earlier = asEarlierBuild(game, user.cache, ofFolder);
    QVERIFY(!earlier.isEmpty());
    const QByteArray earlierMarker = readFile(earlier + "/update_in_progress");

    QVERIFY(QDir(game).removeRecursively());
    if (atPath == QLatin1String("an empty folder")) {
        QVERIFY(QDir().mkpath(game));
    } else if (atPath == QLatin1String("another install")) {
        const QString other = work.filePath("other");
        const UpdateHostFixture::Run its = run(user, {}, other);
        QVERIFY2(its.exitCode == 0, its.out + its.err);
        QVERIFY(QDir().rename(other, game));
    }

    const UpdateHostFixture::Run fresh = run(user, {}, game, QUrl(), {}, 60000);
    QVERIFY2(fresh.exitCode == 0, fresh.out + fresh.err);
    QCOMPARE(UpdateHostFixture::reachedLine(fresh.out), lastLine);
    QVERIFY2(!fresh.out.contains("Resuming") && !fresh.err.contains("Resuming"), fresh.out + fresh.err);
    QCOMPARE(differences(lastLine.startsWith("Version 1") ? "v1" : "v2", game), QString());
    if (ofFolder) {
        QCOMPARE(recordLeft(game, user.cache, {"cache"}), QString());
    } else {
        QCOMPARE(readFile(earlier + "/update_in_progress"), earlierMarker);
        QCOMPARE(recordLeft(game, user.cache, {"cache", "update_in_progress", "update_nodes_cache"}), QString());
    }
    const UpdateHostFixture::Run check = run(user, {"--check"}, game);
    QVERIFY2(check.exitCode == 10, check.out + check.err);
    QVERIFY2(UpdateHostFixture::lastLine(check.out).startsWith("Update available: version "), check.out.constData());
}

// An earlier build's cut update taken up by a run of this build, which is
// killed once it wrote the game's marker and before its first save (while
// it scans the additional cache it is given): the earlier record stays, and
// the next run ends with version 2 and removes it.
void tst_CutRunRecord::earlierRecordKeptUntilSaved()
{
    QTemporaryDir work;
    User user = root();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(user, game), QString());
    QVERIFY(cutUpdate(user, game));
    const QString earlier = asEarlierBuild(game, user.cache, true);
    QVERIFY(!earlier.isEmpty());
    const QByteArray journal = readFile(earlier + "/update_nodes_cache");

    // Thousands of files to look through between the marker and the save.
    const QString slowCache = work.filePath("slow-cache");
    for (int i = 0; i < 30000; ++i)
        QVERIFY(writeFile(QStringLiteral("%1/%2/%3").arg(slowCache).arg(i / 1000).arg(i), QByteArray()));
    User slowed = user;
    slowed.environment << "BV_OZ_ADDITIONAL_CACHES=" + slowCache;
    const QString marker = game + "/.osmero/update_in_progress";
    const UpdateHostFixture::Run cut =
        run(slowed, {}, game, QUrl(), [&] { return QFileInfo::exists(marker); });
    QCOMPARE(cut.exitCode, -1);
    QVERIFY2(QFileInfo::exists(marker), "killed once its marker was written");
    QVERIFY2(!QFileInfo::exists(game + "/.osmero/update_nodes_cache"), "and before it recorded a file");
    QCOMPARE(readFile(earlier + "/update_nodes_cache"), journal);

    const UpdateHostFixture::Run check = run(user, {"--check"}, game);
    QCOMPARE(UpdateHostFixture::lastLine(check.out),
             QString("Update needed: version 2 (an interrupted update from version 1)"));
    QCOMPARE(updatedToVersion2(user, game), QString());
}

// The game's record changes on disk between every plan of a run and the
// start of its update (here its journal grows all the time): the run plans
// again a few times, then fails saying why, and changes nothing.
void tst_CutRunRecord::planningAgainIsBounded()
{
    QTemporaryDir work;
    const User user = root();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(user, game), QString());

    const QString journal = game + "/.osmero/update_nodes_cache";
    std::atomic<bool> stop(false);
    std::thread grow([&] {
        for (int line = 0; !stop; ++line) {
            QFile file(journal);
            if (file.open(QIODevice::Append))
                file.write(QByteArray("not a record ") + QByteArray::number(line) + '\n');
            file.close();
            ::usleep(500);
        }
    });
    const UpdateHostFixture::Run looping = run(user, {}, game, QUrl(), {}, 60000);
    stop = true;
    grow.join();
    QVERIFY2(looping.exitCode == 1, looping.out + looping.err);
    const QString said = UpdateHostFixture::lastLine(looping.err);
    QVERIFY2(said.contains("Can not plan the update") && said.contains("changed on disk"), qPrintable(said));
    QVERIFY2(looping.out.count("Checking for updates") <= 6, looping.out.constData());
    QFile::remove(journal);
    QCOMPARE(differences("v1", game), QString());
}

void tst_CutRunRecord::resumedInOneRun_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"root's run through osmero-service, the player resumes",
                            "an earlier build's run, the folder moved since",
                            "the journal lost its last records"})
        QTest::newRow(how) << QString(how);
}

// An update from 2 to 3, in which the folder "cfg" becomes a file, cut once
// "cfg" is a file: by root through osmero-service in a player's game (its
// journal in root's cache, out of the player's reach), by an earlier build
// whose record stayed with the folder's old path, or by a crash that lost
// the journal's records of the folder emptied and the file placed. The next run finds "cfg/settings.ini" missing,
// does not remove it again, and ends with version 3 in one run.
void tst_CutRunRecord::resumedInOneRun()
{
    QFETCH(QString, how);
    QTemporaryDir work;
    QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    const bool rootCuts = how.startsWith(QLatin1String("root's"));
    User player = root();
    QString skip;
    if (rootCuts && !nobody(work.path(), &player, &skip))
        QSKIP(qPrintable(skip));
    const uid_t owner = rootCuts ? Nobody : ::geteuid();
    const QString games = openDirectory(work.filePath("games"), ::geteuid());
    QString game = games + "/A";
    QVERIFY(!openDirectory(game, owner).isEmpty());
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    for (const char* version : {"v1", "v2"}) {
        const UpdateHostFixture::Run its = run(player, {}, game);
        QVERIFY2(its.exitCode == 0, its.out + its.err);
        QCOMPARE(differences(version, game), QString());
    }

    User cutter = rootCuts ? root() : player;
    if (rootCuts)
        cutter.environment << QStringLiteral("BV_INSTALL_AS_ROOT=1");
    const QString folderBecameFile = game + "/cfg";
    const UpdateHostFixture::Run cut =
        run(cutter, {}, game, QUrl(), [&] { return QFileInfo(folderBecameFile).isFile(); });
    QVERIFY2(cut.exitCode == -1 && QFileInfo(folderBecameFile).isFile(), cut.out + cut.err);
    QVERIFY(!differences("v2", game).isEmpty());

    if (how.startsWith(QLatin1String("an earlier build's"))) {
        QVERIFY(!asEarlierBuild(game, player.cache, true).isEmpty());
        QVERIFY(QDir().rename(game, games + "/moved"));
        game = games + "/moved";
    } else if (how.startsWith(QLatin1String("the journal lost"))) {
        // As if a crash lost the records of "cfg" before they reached the disk.
        const QString journal = game + "/.osmero/update_nodes_cache";
        QList<QByteArray> kept;
        for (const QByteArray& line : readFile(journal).split('\n')) {
            if (!line.startsWith("cfg|") && !line.startsWith("-cfg"))
                kept << line;
        }
        QVERIFY(writeFile(journal, kept.join('\n')));
    }

    const UpdateHostFixture::Run resumed = run(player, {}, game);
    QVERIFY2(resumed.exitCode == 0, resumed.out + resumed.err);
    QVERIFY2(UpdateHostFixture::lastLine(resumed.out).startsWith("Version 3: "), resumed.out.constData());
    QCOMPARE(differences("v3", game), QString());
    const UpdateHostFixture::Run after = run(player, {"--check"}, game);
    QVERIFY2(after.exitCode == 0, after.out + after.err);
    QCOMPARE(UpdateHostFixture::lastLine(after.out), QString("Up to date: version 3"));
    if (rootCuts)
        QCOMPARE(ownedByOthers(game, owner), QStringList());
}

void tst_CutRunRecord::oneRunPerFolder_data()
{
    QTest::addColumn<bool>("rootFirst");
    QTest::newRow("root's run through osmero-service first, the player's waits") << true;
    QTest::newRow("the player's run first, root's through osmero-service waits") << false;
}

// Root's run through osmero-service and the player's own on the player's
// game at the same time: the second waits for the first, saying which lock
// it waits for (the game's system directory), then finds the game at
// version 2. The game is updated once, and the next update fetches nothing.
void tst_CutRunRecord::oneRunPerFolder()
{
    QFETCH(bool, rootFirst);
    QTemporaryDir work;
    QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    User player;
    QString skip;
    if (!nobody(work.path(), &player, &skip))
        QSKIP(qPrintable(skip));
    User rooted = root();
    rooted.environment << QStringLiteral("BV_INSTALL_AS_ROOT=1");
    const QString game = openDirectory(work.filePath("games"), ::geteuid()) + "/A";
    QVERIFY(!openDirectory(game, Nobody).isEmpty());
    // The first run's last script holds it, the game locked, until the
    // test removes "hold"; both users may use these files.
    const QString signalling = openDirectory(work.filePath("signals"), Nobody);
    const QString hold = signalling + "/hold";
    const QString held = signalling + "/held";
    const QString holding = work.filePath("holding.js");
    QVERIFY(writeFile(hold, "") && ::chown(QFile::encodeName(hold).constData(), Nobody, Nobody) == 0);
    // Only the first run's user is held, whichever runs the script.
    const QByteArray holder = rootFirst ? "0" : QByteArray::number(Nobody);
    QVERIFY(writeFile(holding, "api.execute(['sh', '-c', '[ $(id -u) = " + holder + " ] || exit 0; touch "
                                   + held.toUtf8() + "; while [ -e " + hold.toUtf8()
                                   + " ]; do sleep 0.05; done']);\n"));
    const QDir d(m_versions.path());
    QVERIFY2(m_fixture.center().publish({d.filePath("v1"), d.filePath("v2")},
                                        {"--final", "1", "--final", "2", "--script", "2:postupdate=" + holding},
                                        m_fixture.centerUrl(true)),
             qPrintable(m_fixture.center().errorString()));
    QCOMPARE(installedVersion1(player, game), QString());

    QProcess first;
    QProcess second;
    QByteArray secondOut;
    bool waited = false;
    connect(&second, &QProcess::readyReadStandardOutput, [&] {
        secondOut += second.readAllStandardOutput();
        if (!waited && secondOut.contains("Waiting for another run")) {
            waited = true;
            QFile::remove(hold);
        }
    });
    // Should it end before it waits, the first still ends.
    connect(&second, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [&] { QFile::remove(hold); });
    start(first, rootFirst ? rooted : player, {}, game);
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (first.state() == QProcess::NotRunning)
            QFile::remove(hold);
        if (!QFileInfo::exists(held) || second.state() != QProcess::NotRunning || waited)
            return;
        watch.stop();
        start(second, rootFirst ? player : rooted, {}, game);
    });
    watch.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning
                                 && !watch.isActive(),
                             180000);
    const QByteArray firstOut = first.readAllStandardOutput() + first.readAllStandardError();
    secondOut += second.readAllStandardOutput();
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, firstOut.constData());
    QVERIFY2(UpdateHostFixture::lastLine(firstOut).startsWith("Version 2: "), firstOut.constData());
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             secondOut + second.readAllStandardError());
    const QString waiting = QStringLiteral("Waiting for another run to finish with %1 (it holds %2/.osmero)\n")
                                .arg(m_fixture.projectName(), game);
    QVERIFY2(waited && secondOut.contains(waiting.toUtf8()), secondOut.constData());
    QCOMPARE(UpdateHostFixture::lastLine(secondOut), QString("Up to date: version 2"));
    QCOMPARE(differences("v2", game), QString());
    QCOMPARE(ownedByOthers(game, Nobody), QStringList());

    const int requests = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run next = run(player, {}, game);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QCOMPARE(UpdateHostFixture::lastLine(next.out), QString("Up to date: version 2"));
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requests))
        QVERIFY2(!request.uri.endsWith(".zip") && !request.uri.endsWith(".ozpc"), qPrintable(request.uri));
}

QTEST_GUILESS_MAIN(tst_CutRunRecord)
#include "tst_CutRunRecord.moc"
