#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// A disk that refuses the run's writes, through osmero-update, centers that
// osmero-publish wrote and nginx's access log: the last line says the
// system's reason, the path and what to do; a refusal that can be seen
// before the run fetches costs no download, one that comes while it
// fetches stops the downloads; the next run, the cause gone, ends with the
// published version byte for byte.
//
// A run of root in a player's game leaves every file and folder the
// player's, so that the player's next run is not refused.
//
// Mounts (a read-only bind mount, a small tmpfs) need root; so does running
// as another user, here "nobody" through setpriv. Rows that can not have
// them are skipped with the reason.
class tst_RefusedWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup();
    void refusedWriteIsSaid_data();
    void refusedWriteIsSaid();
    void rootsRunKeepsTheOwner_data();
    void rootsRunKeepsTheOwner();
    void rootsInstallIntoAMissingFolderIsThePlayers_data();
    void rootsInstallIntoAMissingFolderIsThePlayers();

private:
    struct Setup
    {
        QString directory;            // the game directory
        QStringList prefix;           // what runs the failing osmero-update
        QStringList nextPrefix;       // what runs the ones after it
        QStringList environment;      // added to every run's
        std::function<void()> during; // once the failing run fetches its first entry
        std::function<void()> cure;   // takes the cause away
    };

    bool publish();
    // What the row needs before the failing run; false with the reason to
    // skip in *skip, or with a failure already reported.
    bool prepare(const QString& kind, Setup& setup, QString* skip);
    bool asNobody(Setup& setup, QString* skip) const;
    // A directory of this test that "nobody" can reach; owned by it when
    // `nobodysOwn`.
    QString openDirectory(const QString& name, bool nobodysOwn) const;
    UpdateHostFixture::Run run(const Setup& setup, const QStringList& prefix, const QString& log = QString()) const;
    // What nginx sent of content packs since request number `from`.
    qint64 packBytesSince(int from) const;
    QString differences(const QString& version, const QString& game) const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_game;
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/osmero-refused-XXXXXX")};
    QStringList m_mounts; // unmounted by cleanup()
};

namespace {

constexpr int Files = 16;
constexpr int FileSize = 64 * 1024;
constexpr uid_t Nobody = 65534;

// Every entry of `directory` (itself included, links not followed) whose
// owner or group is not `owner`, with the owner and group it has.
QStringList ownedByOthers(const QString& directory, uid_t owner)
{
    QStringList others;
    QStringList entries{directory};
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : entries) {
        struct stat status;
        if (::lstat(QFile::encodeName(entry).constData(), &status) != 0)
            others << entry + QStringLiteral(" (gone)");
        else if (status.st_uid != owner || status.st_gid != owner)
            others << QStringLiteral("%1 (%2:%3)").arg(entry).arg(status.st_uid).arg(status.st_gid);
    }
    return others;
}

} // namespace

void tst_RefusedWrites::initTestCase()
{
    // 1 MiB per version at 256 KiB/s: seconds of downloads, where the
    // first entry lands within a fraction of one.
    QVERIFY2(m_fixture.start({}, QStringLiteral("256k")), qPrintable(m_fixture.errorString()));
    const QDir d(m_game.path());
    bool written = true;
    // Version 2 rewrites every file of version 1.
    for (int v = 1; v <= 2; ++v) {
        const QDir version(d.filePath(QStringLiteral("v%1").arg(v)));
        for (int i = 0; i < Files; ++i)
            written = written
                      && writeFile(version.filePath(QStringLiteral("data/f%1.bin").arg(i, 2, 10, QLatin1Char('0'))),
                                   noise(FileSize, quint32(100 * v + i)));
        written = written && writeFile(version.filePath("readme.txt"), "version " + QByteArray::number(v) + "\n");
    }
    QVERIFY(written);
    QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
}

void tst_RefusedWrites::cleanup()
{
    for (const QString& mount : m_mounts)
        QProcess::execute(QStringLiteral("umount"), {mount});
    m_mounts.clear();
    // The run's log too: the next case's failing run acts on its own lines.
    for (const QFileInfo& entry : QDir(m_work.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    m_fixture.endCase();
}

bool tst_RefusedWrites::publish()
{
    const QDir d(m_game.path());
    if (m_fixture.center().publish({d.filePath(QStringLiteral("v1")), d.filePath(QStringLiteral("v2"))},
                                   {QStringLiteral("--final"), QStringLiteral("1"), QStringLiteral("--final"),
                                    QStringLiteral("2")},
                                   m_fixture.centerUrl(true)))
        return true;
    QTest::qFail(qPrintable(m_fixture.center().errorString()), __FILE__, __LINE__);
    return false;
}

QString tst_RefusedWrites::openDirectory(const QString& name, bool nobodysOwn) const
{
    const QString path = m_work.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                    | QFile::ExeOther);
    if (nobodysOwn && ::chown(QFile::encodeName(path).constData(), Nobody, Nobody) != 0)
        return QString();
    return path;
}

bool tst_RefusedWrites::asNobody(Setup& setup, QString* skip) const
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (geteuid() != 0 || setpriv.isEmpty()) {
        *skip = QStringLiteral("running as nobody needs root and setpriv");
        return false;
    }
    setup.prefix = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")};
    setup.nextPrefix = setup.prefix;
    // The per-user cache of nobody, in this test's directory.
    const QString home = openDirectory(QStringLiteral("home"), true);
    setup.environment << QStringLiteral("HOME=") + home << QStringLiteral("TMPDIR=") + home
                      << QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache");
    QProcess probe;
    probe.start(setpriv, setup.prefix.mid(1) + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--version")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *skip = QStringLiteral("nobody can not run osmero-update here: ") + probe.readAllStandardError();
        return false;
    }
    return true;
}

bool tst_RefusedWrites::prepare(const QString& kind, Setup& setup, QString* skip)
{
    setup.directory = m_fixture.installDir();
    if (kind == "read-only mount") {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (geteuid() != 0 || unshare.isEmpty()) {
            *skip = QStringLiteral("a read-only bind mount needs root and unshare");
            return false;
        }
        // In the run's own mount namespace: nothing stays mounted after it.
        setup.prefix = QStringList{unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                   QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"),
                                   QStringLiteral("-c"),
                                   QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" "
                                                  "|| exit 97; shift; exec \"$@\""),
                                   QStringLiteral("sh"), setup.directory};
        QDir().mkpath(setup.directory);
        QProcess probe;
        probe.start(setup.prefix.first(), setup.prefix.mid(1) + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            *skip = QStringLiteral("a read-only bind mount is not allowed here: ") + probe.readAllStandardError();
            return false;
        }
        QDir(setup.directory).removeRecursively();
        return true;
    }
    if (kind.startsWith("full disk")) {
        if (geteuid() != 0) {
            *skip = QStringLiteral("mounting a small disk needs root");
            return false;
        }
        const QString disk = openDirectory(QStringLiteral("disk"), false);
        // Room for two versions and their temporary files: the check of the
        // space needed passes, and the disk fills only once the run fetches.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                        QStringLiteral("-o"), QStringLiteral("size=6m"),
                                                        QStringLiteral("tmpfs"), disk})
            != 0) {
            *skip = QStringLiteral("this machine does not let the test mount a tmpfs");
            return false;
        }
        m_mounts << disk;
        setup.directory = disk + QStringLiteral("/game");
        const QString filler = disk + QStringLiteral("/filler");
        setup.during = [filler] {
            QFile file(filler);
            if (!file.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(64 * 1024, 'f');
            while (file.write(block) == block.size() && file.flush()) {
            }
        };
        setup.cure = [filler] { QFile::remove(filler); };
        return true;
    }
    if (kind == "project files of another owner") {
        if (!asNobody(setup, skip))
            return false;
        setup.directory = openDirectory(QStringLiteral("games"), false) + QStringLiteral("/game");
        if (!QDir().mkpath(setup.directory)
            || ::chown(QFile::encodeName(setup.directory).constData(), Nobody, Nobody) != 0) {
            QTest::qFail("the game directory can not be given to nobody", __FILE__, __LINE__);
            return false;
        }
        const QStringList files{setup.directory + QStringLiteral("/.osmero/project_tree"),
                                setup.directory + QStringLiteral("/.osmero/project_settings")};
        setup.cure = [files] {
            for (const QString& file : files)
                QVERIFY(::chown(QFile::encodeName(file).constData(), Nobody, Nobody) == 0);
        };
        return true;
    }
    QTest::qFail(qPrintable(QStringLiteral("unknown row kind ") + kind), __FILE__, __LINE__);
    return false;
}

UpdateHostFixture::Run tst_RefusedWrites::run(const Setup& setup, const QStringList& prefix, const QString& log) const
{
    QProcess process;
    // The system's words for its errors, as the expected lines spell them.
    process.setEnvironment(QProcess::systemEnvironment() + setup.environment + QStringList{QStringLiteral("LC_ALL=C")});
    QStringList command = prefix
                          + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--center"),
                                        m_fixture.centerUrl(true).toString(), QStringLiteral("--project"),
                                        m_fixture.projectName()};
    if (!log.isEmpty())
        command << QStringLiteral("--log") << log;
    command << setup.directory;
    process.start(command.first(), command.mid(1));
    UpdateHostFixture::Run outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    bool acted = !setup.during || log.isEmpty();
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
        process.waitForFinished(10);
        if (!acted && readFile(log).contains("Download of ")) {
            acted = true;
            setup.during();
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
        outcome.exitCode = acted ? process.exitCode() : -2;
    return outcome;
}

qint64 tst_RefusedWrites::packBytesSince(int from) const
{
    qint64 bytes = 0;
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(from)) {
        if (request.uri.endsWith(QLatin1String(".ozpc")))
            bytes += request.bytesSent;
    }
    return bytes;
}

QString tst_RefusedWrites::differences(const QString& version, const QString& game) const
{
    return differingFiles(QDir(m_game.path()).filePath(version), game);
}

void tst_RefusedWrites::refusedWriteIsSaid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("update"); // 1 -> 2 after installing 1, otherwise a first install (of 1)
    QTest::addColumn<QString>("line"); // a pattern; {dir} stands for the game directory
    QTest::addColumn<bool>("beforeFetch"); // refused before any content is fetched

    // The file named once, in the message.
    const QString freeSpace = QStringLiteral(": No space left on device\\. Free some disk space and run osmero-update "
                                             "again\\.$");
    QTest::newRow("read-only mount")
        << "read-only mount" << true
        << "^Error 146: Can't write {dir} to disk: {dir}: Read-only file system\\. That file system is mounted "
           "read-only: mount it read-write, or move the game to a disk that is, and run osmero-update again\\.$"
        << true;
    QTest::newRow("full disk during an install")
        << "full disk" << false << "^Error 146: Can't write {dir}/[^ ]+ to disk" + freeSpace << false;
    QTest::newRow("full disk during an update")
        << "full disk" << true << "^Error 146: Can't write {dir}/[^ ]+ to disk" + freeSpace << false;
    QTest::newRow("project files of another owner")
        << "project files of another owner" << true
        << "^Error 146: Can't write {dir} to disk: {dir}/\\.osmero/project_(tree|settings): Permission denied \\(it "
           "belongs to root\\)\\. Run osmero-update as a user who may write there\\.$"
        << true;
}

void tst_RefusedWrites::refusedWriteIsSaid()
{
    QFETCH(QString, kind);
    QFETCH(bool, update);
    QFETCH(QString, line);
    QFETCH(bool, beforeFetch);
    Setup setup;
    QString skip;
    if (!prepare(kind, setup, &skip)) {
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        return;
    }
    QVERIFY(publish());
    if (update) {
        const UpdateHostFixture::Run first = run(setup, setup.nextPrefix);
        QVERIFY2(first.exitCode == 0, first.out + first.err);
        QCOMPARE(differences(QStringLiteral("v1"), setup.directory), QString());
        if (kind == "project files of another owner") {
            // What a run of root left: the project's files are root's now.
            for (const char* name : {"project_tree", "project_settings"})
                QVERIFY(::chown(QFile::encodeName(setup.directory + "/.osmero/" + name).constData(), 0, 0) == 0);
        }
    }

    const int before = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run failed =
        run(setup, setup.prefix, setup.during ? m_work.filePath(QStringLiteral("run.log")) : QString());
    QVERIFY2(failed.exitCode == 1, failed.out + failed.err);
    const QString last = UpdateHostFixture::lastLine(failed.err);
    QString pattern = line;
    pattern.replace(QStringLiteral("{dir}"), QRegularExpression::escape(setup.directory));
    QVERIFY2(QRegularExpression(pattern).match(last).hasMatch(),
             qPrintable(QStringLiteral("%1\n  does not match\n%2\n  after\n%3").arg(last, pattern, failed.out)));

    // The bytes a version's files take in its packs: incompressible noise.
    const qint64 version = qint64(Files) * FileSize;
    const qint64 sent = packBytesSince(before);
    if (beforeFetch)
        QVERIFY2(sent == 0, qPrintable(QStringLiteral("%1 bytes of packs sent").arg(sent)));
    else
        QVERIFY2(sent < version / 2, qPrintable(QStringLiteral("%1 of %2 bytes sent").arg(sent).arg(version)));

    if (setup.cure)
        setup.cure();
    const UpdateHostFixture::Run next = run(setup, setup.nextPrefix);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    // An install brings the first final version, an update the next one.
    QCOMPARE(differences(update ? QStringLiteral("v2") : QStringLiteral("v1"), setup.directory), QString());
}

void tst_RefusedWrites::rootsRunKeepsTheOwner_data()
{
    QTest::addColumn<bool>("playersGame"); // otherwise root's own, installed by root
    QTest::addColumn<QStringList>("rootsEnvironment");
    // Root's direct run in a player's game now takes the owner's rights.
    QTest::newRow("a player's game, root's run") << true << QStringList();
    QTest::newRow("a player's game, root's run through osmero-service")
        << true << QStringList{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
    QTest::newRow("root's own game") << false << QStringList();
}

// A game installed by its owner, updated once by root (directly, or through
// osmero-service): every file and folder of it, the project's files under
// ".osmero" and the folders the update made included, still has the game's
// owner and group, and the owner's next update ends with the next version
// byte for byte. A game of root's stays root's.
void tst_RefusedWrites::rootsRunKeepsTheOwner()
{
    QFETCH(bool, playersGame);
    QFETCH(QStringList, rootsEnvironment);
    Setup owners;
    QString skip;
    if (playersGame && !asNobody(owners, &skip))
        QSKIP(qPrintable(skip));
    if (!playersGame && geteuid() != 0)
        QSKIP("a run of root needs root");
    const uid_t owner = playersGame ? Nobody : 0;
    owners.directory = openDirectory(QStringLiteral("games"), false) + QStringLiteral("/game");
    QVERIFY(QDir().mkpath(owners.directory));
    QVERIFY(::chown(QFile::encodeName(owners.directory).constData(), owner, owner) == 0);
    Setup roots = owners;
    roots.prefix.clear();
    roots.environment = rootsEnvironment;

    // v2 writes files in folders that v1 does not have, and replaces one.
    const QTemporaryDir versions;
    const QDir d(versions.path());
    const QByteArray a = noise(FileSize, 1);
    QVERIFY(writeFile(d.filePath("v1/readme.txt"), "one\n") && writeFile(d.filePath("v1/data/a.bin"), a));
    QVERIFY(writeFile(d.filePath("v2/readme.txt"), "two\n") && writeFile(d.filePath("v2/data/a.bin"), a)
            && writeFile(d.filePath("v2/data/new/deeper/b.bin"), noise(FileSize, 2)));
    QVERIFY(writeFile(d.filePath("v3/readme.txt"), "three\n") && writeFile(d.filePath("v3/data/a.bin"), a)
            && writeFile(d.filePath("v3/data/new/deeper/b.bin"), noise(FileSize, 3))
            && writeFile(d.filePath("v3/data/new/c.bin"), noise(FileSize, 4)));
    QVERIFY2(m_fixture.center().publish({d.filePath("v1"), d.filePath("v2"), d.filePath("v3")},
                                        {"--final", "1", "--final", "2", "--final", "3"}, m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));

    UpdateHostFixture::Run done = run(owners, owners.prefix);
    QVERIFY2(done.exitCode == 0, done.out + done.err);
    QCOMPARE(differingFiles(d.filePath("v1"), owners.directory), QString());
    done = run(roots, roots.prefix);
    QVERIFY2(done.exitCode == 0, done.out + done.err);
    QCOMPARE(differingFiles(d.filePath("v2"), owners.directory), QString());
    QCOMPARE(ownedByOthers(owners.directory, owner), QStringList());

    done = run(owners, owners.prefix);
    QVERIFY2(done.exitCode == 0, done.out + done.err);
    QCOMPARE(differingFiles(d.filePath("v3"), owners.directory), QString());
    QCOMPARE(ownedByOthers(owners.directory, owner), QStringList());
}

void tst_RefusedWrites::rootsInstallIntoAMissingFolderIsThePlayers_data()
{
    QTest::addColumn<QStringList>("rootsEnvironment");
    // Root's direct run now takes the rights of the player, who owns the folder above.
    QTest::newRow("root's run") << QStringList();
    QTest::newRow("root's run through osmero-service") << QStringList{QStringLiteral("BV_INSTALL_AS_ROOT=1")};
}

// Root installs into a game folder that does not exist yet, in a folder of
// the player's: the game folder it makes, ".osmero" and every file are the
// player's, whose next update goes through.
void tst_RefusedWrites::rootsInstallIntoAMissingFolderIsThePlayers()
{
    QFETCH(QStringList, rootsEnvironment);
    Setup player;
    QString skip;
    if (!asNobody(player, &skip))
        QSKIP(qPrintable(skip));
    const QString home = openDirectory(QStringLiteral("home"), true);
    player.directory = home + QStringLiteral("/game");
    QVERIFY(!QFileInfo::exists(player.directory));
    Setup root = player;
    root.prefix.clear();
    root.environment = rootsEnvironment;

    const QTemporaryDir versions;
    const QDir d(versions.path());
    QVERIFY(writeFile(d.filePath("v1/readme.txt"), "one\n") && writeFile(d.filePath("v1/data/a.bin"), noise(FileSize, 1)));
    QVERIFY(writeFile(d.filePath("v2/readme.txt"), "two\n") && writeFile(d.filePath("v2/data/a.bin"), noise(FileSize, 2)));
    QVERIFY2(m_fixture.center().publish({d.filePath("v1"), d.filePath("v2")}, {"--final", "1", "--final", "2"},
                                        m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));

    UpdateHostFixture::Run done = run(root, root.prefix);
    QVERIFY2(done.exitCode == 0, done.out + done.err);
    QCOMPARE(differingFiles(d.filePath("v1"), player.directory), QString());
    QCOMPARE(ownedByOthers(player.directory, Nobody), QStringList());

    done = run(player, player.prefix);
    QVERIFY2(done.exitCode == 0, done.out + done.err);
    QCOMPARE(differingFiles(d.filePath("v2"), player.directory), QString());
}

QTEST_GUILESS_MAIN(tst_RefusedWrites)
#include "tst_RefusedWrites.moc"
