#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QTcpServer>
#include <QtTest>

#include <functional>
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
    void unwritableMarkerStopsTheRun();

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
                               const QUrl& center = QUrl(), const std::function<bool()>& killWhen = {}) const;
    // An update of `game` from 1 to 2 killed once one of its files is in
    // place; false when it ended otherwise.
    bool cutUpdate(const User& user, const QString& game) const;
    QString differences(const QString& version, const QString& game) const;
    // Empty when nothing of a run is left in the game's system directory
    // and in `cache` beyond `allowed`; otherwise what is.
    static QString recordLeft(const QString& game, const QString& cache, const QStringList& allowed);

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

// Every entry below `root` (itself included, links not followed) with its
// kind, size, date, owner, mode and bytes: what a run that changes nothing
// leaves as it is.
QMap<QString, QString> everything(const QString& root)
{
    QMap<QString, QString> entries;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QByteArray bytes = S_ISREG(st.st_mode) ? readFile(path) : QByteArray();
        entries.insert(path, QStringLiteral("%1 %2 %3.%4 %5:%6 %7 %8")
                                 .arg(st.st_mode, 0, 8)
                                 .arg(st.st_size)
                                 .arg(st.st_mtim.tv_sec)
                                 .arg(st.st_mtim.tv_nsec)
                                 .arg(st.st_uid)
                                 .arg(st.st_gid)
                                 .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
                                 .arg(QFileInfo(path).symLinkTarget()));
    }
    return entries;
}

QStringList changes(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) != it.value())
            changed << (after.contains(it.key()) ? QStringLiteral("changed ") : QStringLiteral("gone ")) + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changed << QStringLiteral("new ") + it.key();
    }
    return changed;
}

// Entries of `directory` (itself included) whose owner or group is not `owner`.
QStringList ownedByOthers(const QString& directory, uid_t owner)
{
    QStringList others;
    const QMap<QString, QString> entries = everything(directory);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        struct stat st;
        if (::lstat(QFile::encodeName(it.key()).constData(), &st) == 0 && (st.st_uid != owner || st.st_gid != owner))
            others << QStringLiteral("%1 (%2:%3)").arg(it.key()).arg(st.st_uid).arg(st.st_gid);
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
              && writeFile(d.filePath("v3/data/a0.bin"), noise(FileSize, 40))
              && writeFile(d.filePath("v3/data/a1.bin"), noise(FileSize, 21))
              && writeFile(d.filePath("v3/data/b.bin"), noise(FileSize, 30))
              && writeFile(d.filePath("v3/readme.txt"), "version three\n");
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

UpdateHostFixture::Run tst_CutRunRecord::run(const User& user, const QStringList& arguments, const QString& game,
                                             const QUrl& center, const std::function<bool()>& killWhen) const
{
    QProcess process;
    // The system's words for its errors, as the expected lines spell them.
    process.setEnvironment(QProcess::systemEnvironment() + user.environment + QStringList{QStringLiteral("LC_ALL=C")});
    const QStringList command = user.prefix
                                + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--center"),
                                              (center.isEmpty() ? m_fixture.centerUrl(true) : center).toString(),
                                              QStringLiteral("--project"), m_fixture.projectName()}
                                + arguments + QStringList{game};
    process.start(command.first(), command.mid(1));
    UpdateHostFixture::Run outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    bool killed = false;
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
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

QString tst_CutRunRecord::differences(const QString& version, const QString& game) const
{
    return differingFiles(QDir(m_versions.path()).filePath(version), game);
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
    for (const char* how : {"moved", "renamed", "moved back", "copied (cp -a)", "fresh install at the old path",
                            "root cut, the player runs", "moved, updated through osmero-service"})
        QTest::newRow(how) << QString(how);
}

// An update from 1 to 2 killed with some of its files in place, then the
// folder moved, renamed, moved and brought back, copied, or left for a
// fresh install at its old path; or cut by root in a player's game; or
// moved, its updates going through osmero-service (as for a game of root's),
// which keep their journal in the cache. Where
// the game now is, its player's check says that its update did not
// complete, the next run ends with version 2 byte for byte and leaves
// nothing of either run behind; a fresh install at the old path installs
// version 1, and a copy resumes on its own.
void tst_CutRunRecord::recordFollowsItsFolder()
{
    QFETCH(QString, how);
    QTemporaryDir work;
    QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    const bool rootCuts = how == QLatin1String("root cut, the player runs");
    const bool throughService = how == QLatin1String("moved, updated through osmero-service");
    User player = root();
    QString skip;
    if (rootCuts && !nobody(work.path(), &player, &skip))
        QSKIP(qPrintable(skip));
    if (throughService)
        player.environment << QStringLiteral("BV_INSTALL_AS_ROOT=1");
    const uid_t owner = rootCuts ? Nobody : ::geteuid();
    const QString games = openDirectory(work.filePath("games"), ::geteuid());
    const QString elsewhere = openDirectory(work.filePath("elsewhere"), ::geteuid());
    const QString first = games + "/A";
    QVERIFY(!openDirectory(first, owner).isEmpty());
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));

    const UpdateHostFixture::Run install = run(player, {}, first);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    QCOMPARE(differences("v1", first), QString());
    // Root's cut run in the player's game now takes the owner's rights.
    QVERIFY(cutUpdate(rootCuts ? root() : player, first));
    QCOMPARE(ownedByOthers(first, owner), QStringList());
    if (throughService) {
        QVERIFY(!QFileInfo::exists(first + "/.osmero/update_nodes_cache"));
        QCOMPARE(QDir(player.cache + "/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    const QByteArray interrupted = "Update needed: version 2 (an interrupted update from version 1)";
    QString game = first;
    if (how.startsWith(QLatin1String("moved")) || how == QLatin1String("fresh install at the old path")) {
        game = elsewhere + "/A";
    } else if (how == QLatin1String("renamed")) {
        game = games + "/renamed";
    } else if (how == QLatin1String("copied (cp -a)")) {
        game = games + "/copy";
        QCOMPARE(QProcess::execute("cp", {"-a", first, game}), 0);
    }
    if (game != first && how != QLatin1String("copied (cp -a)"))
        QVERIFY(QDir().rename(first, game));
    if (how == QLatin1String("moved back")) {
        const UpdateHostFixture::Run away = run(player, {"--check"}, game);
        QVERIFY2(away.exitCode == 10 && UpdateHostFixture::lastLine(away.out) == interrupted, away.out + away.err);
        QVERIFY(QDir().rename(game, first));
        game = first;
    }
    if (how == QLatin1String("fresh install at the old path")) {
        const UpdateHostFixture::Run fresh = run(player, {}, first);
        QVERIFY2(fresh.exitCode == 0, fresh.out + fresh.err);
        QCOMPARE(UpdateHostFixture::lastLine(fresh.out), QString("Version 1: 4 added, 0 modified, 0 removed"));
        QCOMPARE(differences("v1", first), QString());
        const UpdateHostFixture::Run freshCheck = run(player, {"--check"}, first);
        QCOMPARE(UpdateHostFixture::lastLine(freshCheck.out), QString("Update available: version 2 (installed: 1)"));
    }

    const UpdateHostFixture::Run check = run(player, {"--check"}, game);
    QVERIFY2(check.exitCode == 10, check.out + check.err);
    QCOMPARE(UpdateHostFixture::lastLine(check.out), QString(interrupted));
    const UpdateHostFixture::Run resumed = run(player, {}, game);
    QVERIFY2(resumed.exitCode == 0, resumed.out + resumed.err);
    QVERIFY2(UpdateHostFixture::lastLine(resumed.out).startsWith("Version 2: "), resumed.out.constData());
    QCOMPARE(differences("v2", game), QString());
    QCOMPARE(recordLeft(game, player.cache, {"cache"}), QString());
    const UpdateHostFixture::Run after = run(player, {"--check"}, game);
    QVERIFY2(after.exitCode == 10, after.out + after.err);
    QCOMPARE(UpdateHostFixture::lastLine(after.out), QString("Update available: version 3 (installed: 2)"));

    if (rootCuts) {
        QCOMPARE(ownedByOthers(game, owner), QStringList());
        // Root's cut run left its lock file, and nothing for the game.
        QCOMPARE(recordLeft(game, root().cache, {"cache", "update_in_progress_lock"}), QString());
    }
    if (how == QLatin1String("copied (cp -a)")) {
        // The copy's run took nothing of the original's.
        const UpdateHostFixture::Run original = run(player, {"--check"}, first);
        QCOMPARE(UpdateHostFixture::lastLine(original.out), QString(interrupted));
        const UpdateHostFixture::Run its = run(player, {}, first);
        QVERIFY2(its.exitCode == 0 && UpdateHostFixture::lastLine(its.out).startsWith("Version 2: "),
                 its.out + its.err);
        QCOMPARE(differences("v2", first), QString());
        QCOMPARE(recordLeft(first, player.cache, {"cache"}), QString());
    }
}

void tst_CutRunRecord::checkChangesNothing_data()
{
    QTest::addColumn<bool>("earlierBuild"); // the record where an earlier build kept it
    QTest::addColumn<bool>("centerUp");
    QTest::newRow("a cut update, the center up") << false << true;
    QTest::newRow("a cut update, the center down") << false << false;
    QTest::newRow("an earlier build's record, the center up") << true << true;
    QTest::newRow("an earlier build's record, the center down") << true << false;
}

// A check of a game whose update was cut, its record where this build keeps
// it or where an earlier build kept it (in the per-user cache, for no
// folder in particular): not one entry of the game or of the cache
// changes, whether the center answers or not. The update that follows
// takes the record up, ends with version 2 and leaves none of it.
void tst_CutRunRecord::checkChangesNothing()
{
    QFETCH(bool, earlierBuild);
    QFETCH(bool, centerUp);
    QTemporaryDir work;
    const User user = root();
    const QString game = work.filePath("game");
    QVERIFY2(publish(), qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run install = run(user, {}, game);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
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

    const QMap<QString, QString> gameBefore = everything(game);
    const QMap<QString, QString> cacheBefore = everything(user.cache);
    const UpdateHostFixture::Run check = run(user, {"--check"}, game, centerUp ? QUrl() : deadCenter());
    QCOMPARE(changes(gameBefore, everything(game)), QStringList());
    QCOMPARE(changes(cacheBefore, everything(user.cache)), QStringList());
    if (centerUp) {
        QVERIFY2(check.exitCode == 10, check.out + check.err);
        QCOMPARE(UpdateHostFixture::lastLine(check.out),
                 QString("Update needed: version 2 (an interrupted update from version 1)"));
    } else {
        QVERIFY2(check.exitCode == 1, check.out + check.err);
    }

    const UpdateHostFixture::Run resumed = run(user, {}, game);
    QVERIFY2(resumed.exitCode == 0, resumed.out + resumed.err);
    QVERIFY2(UpdateHostFixture::lastLine(resumed.out).startsWith("Version 2: "), resumed.out.constData());
    QCOMPARE(differences("v2", game), QString());
    QCOMPARE(recordLeft(game, user.cache, {"cache"}), QString());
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
    const UpdateHostFixture::Run install = run(user, {}, game);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    const QString marker = game + "/.osmero/update_in_progress";
    QVERIFY(writeFile(marker + "/kept", "kept"));

    const QMap<QString, QString> before = everything(game);
    const int requests = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run refused = run(user, {}, game);
    QVERIFY2(refused.exitCode == 1, refused.out + refused.err);
    const QString said = UpdateHostFixture::lastLine(refused.err);
    QVERIFY2(QRegularExpression("^Error 146: Can not set the update marker: " + QRegularExpression::escape(marker)
                                + ": [A-Z][a-z ]+$")
                 .match(said)
                 .hasMatch(),
             qPrintable(said));
    QCOMPARE(changes(before, everything(game)), QStringList());
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requests))
        QVERIFY2(!request.uri.endsWith(".zip") && !request.uri.endsWith(".ozpc"), qPrintable(request.uri));

    QVERIFY(QDir(marker).removeRecursively());
    const UpdateHostFixture::Run next = run(user, {}, game);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QCOMPARE(differences("v2", game), QString());
}

QTEST_GUILESS_MAIN(tst_CutRunRecord)
#include "tst_CutRunRecord.moc"
