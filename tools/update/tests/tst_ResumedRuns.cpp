#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <csignal>
#include <memory>

// What osmero-update does after a run that did not complete, and after a
// run that waited for another: through its own runs, centers that
// osmero-publish wrote and nginx's access log. The game here is small and
// its updates large, so that every run of it is still fetching after a
// third of its bytes at nginx's rate.
class tst_ResumedRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runCutShortIsResumed_data();
    void runCutShortIsResumed();
    void runThatWaitedPlansAgain_data();
    void runThatWaitedPlansAgain();
    void copiesKeepTheirOwnRuns_data();
    void copiesKeepTheirOwnRuns();
    void diskFullWhileSavingIsResumed();
    void cutRunsLeaveOneCopy();
    void runThatWaitsLeavesTheLiveRunsCopy();

private:
    // Publishes v1 to v3 with the final versions `finals` and the scripts
    // by version and phase ("1:postupdate" => file).
    bool publish(const QStringList& finals, const QMap<QString, QString>& scripts, bool slow);
    // A postupdate script that appends the version it brings to `log`.
    QString versionLogger(const QString& log) const;
    // Empty when `game` holds exactly the files of `version` (v1, v2, v3)
    // with the same bytes; otherwise the files that differ.
    QString differences(const QString& version, const QString& game) const;
    // A run on `game` killed (kill -9) as it begins to fetch; false when it
    // ended otherwise.
    bool killWhileFetching(const QString& game, const QString& log);
    // Publishes version 1 alone: the game and data/big.bin, 2 MiB of noise,
    // eight seconds at nginx's rate; a run writes its copy from the fourth
    // on, 1 MiB at a time.
    bool publishBigFile(const QString& versions);
    // The sizes of the copies of data/big.bin in this user's caches of the
    // project, those last written after `writtenAfter` where it is given.
    QList<qint64> cachedCopies(const QDateTime& writtenAfter = QDateTime()) const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_game;
};

namespace {

// A tmpfs of its own at a directory, unmounted when the object goes.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& path, const QString& size) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {m_path});
    }
    bool isMounted() const { return m_mounted; }
    // Writes a file at `path` until the disk is full.
    static void fill(const QString& path)
    {
        QFile filler(path);
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace

void tst_ResumedRuns::initTestCase()
{
    // 0.5 MB for the install and 0.75 MB for each update: two or three
    // seconds at nginx's rate.
    QVERIFY2(m_fixture.start({}, QStringLiteral("256k")), qPrintable(m_fixture.errorString()));
    const QDir d(m_game.path());
    bool written = true;
    for (const char* version : {"v1", "v2", "v3"})
        written = written && writeFile(d.filePath(QString("%1/bin/game").arg(version)), "#!/bin/sh\necho game\n");
    // v2 rewrites both files and adds one; v3 rewrites one and adds one.
    written = written && writeFile(d.filePath("v1/data/a0.bin"), noise(256 * 1024, 10))
              && writeFile(d.filePath("v1/data/a1.bin"), noise(256 * 1024, 11))
              && writeFile(d.filePath("v1/readme.txt"), "version one\n")
              && writeFile(d.filePath("v2/data/a0.bin"), noise(256 * 1024, 20))
              && writeFile(d.filePath("v2/data/a1.bin"), noise(256 * 1024, 21))
              && writeFile(d.filePath("v2/data/b.bin"), noise(256 * 1024, 30))
              && writeFile(d.filePath("v2/readme.txt"), "version two\n")
              && writeFile(d.filePath("v3/data/a0.bin"), noise(256 * 1024, 40))
              && writeFile(d.filePath("v3/data/a1.bin"), noise(256 * 1024, 21))
              && writeFile(d.filePath("v3/data/b.bin"), noise(256 * 1024, 30))
              && writeFile(d.filePath("v3/maps/m.map"), noise(256 * 1024, 41))
              && writeFile(d.filePath("v3/readme.txt"), "version three\n");
    QVERIFY(written);
}

void tst_ResumedRuns::init()
{
    QVERIFY(m_fixture.beginCase());
}

void tst_ResumedRuns::cleanup()
{
    m_fixture.endCase();
}

bool tst_ResumedRuns::publish(const QStringList& finals, const QMap<QString, QString>& scripts, bool slow)
{
    QStringList arguments;
    for (const QString& final : finals)
        arguments << "--final" << final;
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it)
        arguments << "--script" << it.key() + "=" + it.value();
    const QDir d(m_game.path());
    return m_fixture.center().publish({d.filePath("v1"), d.filePath("v2"), d.filePath("v3")}, arguments,
                                      m_fixture.centerUrl(slow));
}

QString tst_ResumedRuns::versionLogger(const QString& log) const
{
    const QString script = QFileInfo(log).absolutePath() + "/postupdate.js";
    writeFile(script, "api.execute(['sh', '-c', 'echo ' + NEW_VERSION + ' >> " + log.toUtf8() + "']);\n");
    return script;
}

QString tst_ResumedRuns::differences(const QString& version, const QString& game) const
{
    return differingFiles(QDir(m_game.path()).filePath(version), game);
}

void tst_ResumedRuns::runCutShortIsResumed_data()
{
    QTest::addColumn<bool>("update"); // 1 -> 2, otherwise a first install
    QTest::addColumn<QString>("how");
    for (const bool update : {false, true}) {
        for (const char* how : {"SIGINT", "SIGTERM", "kill -9", "damaged pack", "disk full"})
            QTest::addRow("%s, %s", update ? "update 1 -> 2" : "first install", how) << update << QString(how);
    }
}

// A first install, or an update from 1 to 2, with the final versions 1, 2
// and 3, cut short or failed while it fetches: --check says that run did
// not complete and what it was bringing, never an installed version
// that is not on disk; the next run brings that same version, runs its
// scripts, and the game is that version byte for byte.
void tst_ResumedRuns::runCutShortIsResumed()
{
    QFETCH(bool, update);
    QFETCH(QString, how);
    QTemporaryDir work;
    const QString log = work.filePath("versions.log");
    const QString script = versionLogger(log);
    QVERIFY2(publish({"1", "2", "3"},
                     {{"1:postupdate", script}, {"2:postupdate", script}, {"3:postupdate", script}}, true),
             qPrintable(m_fixture.center().errorString()));

    std::unique_ptr<SmallDisk> disk;
    QString game = m_fixture.installDir();
    if (how == QLatin1String("disk full")) {
        disk.reset(new SmallDisk(work.filePath("disk"), "4m"));
        if (!disk->isMounted())
            QSKIP("this machine does not let the test mount a tmpfs");
        game = work.filePath("disk/game");
    }
    if (update) {
        const UpdateHostFixture::Run run = m_fixture.run({}, true, game);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(differences("v1", game), QString());
    }

    QMap<QString, QByteArray> packs;
    if (how == QLatin1String("damaged pack")) {
        for (const QString& pack : m_fixture.packFiles()) {
            QByteArray bytes = readFile(pack);
            packs.insert(pack, bytes);
            for (int i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                bytes[i] = char(bytes.at(i) ^ 0x5a);
            QVERIFY(writeFile(pack, bytes));
        }
    }
    // Every cut comes while the run fetches: as the first file of 256 KiB
    // begins to come, a second before the last bytes. The disk fills then,
    // after the space needed was checked.
    const QString cutLog = work.filePath("cut.log");
    QProcess* host = nullptr; // while the run lasts
    bool acted = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (acted || how == QLatin1String("damaged pack") || !readFile(cutLog).contains("Download of data/a0.bin"))
            return;
        acted = true;
        if (how == QLatin1String("SIGINT"))
            ::kill(pid_t(host->processId()), SIGINT);
        else if (how == QLatin1String("SIGTERM"))
            ::kill(pid_t(host->processId()), SIGTERM);
        else if (how == QLatin1String("kill -9"))
            host->kill();
        else if (how == QLatin1String("disk full"))
            SmallDisk::fill(work.filePath("disk/filler"));
    });
    const UpdateHostFixture::Run cut =
        m_fixture.run({"--log", cutLog}, true, game, [&](QProcess& process, const QByteArray&) {
        if (!host) {
            host = &process;
            watch.start(10);
        }
    });
    watch.stop();
    if (how != QLatin1String("damaged pack"))
        QVERIFY2(acted, cut.out.constData());
    const int cutCode = how.startsWith("SIG") ? 130 : how == QLatin1String("kill -9") ? -1 : 1;
    QVERIFY2(cut.exitCode == cutCode, cut.out + cut.err);
    for (auto it = packs.cbegin(); it != packs.cend(); ++it)
        QVERIFY(writeFile(it.key(), it.value()));
    QFile::remove(work.filePath("disk/filler"));

    const UpdateHostFixture::Run check = m_fixture.run({"--check"}, true, game);
    QCOMPARE(check.exitCode, 10);
    const QByteArray said = update ? "Update needed: version 2 (an interrupted update from version 1)\n"
                                   : "Update needed: version 1 (an interrupted install)\n";
    QVERIFY2(check.out.endsWith("\n" + said), check.out.constData());

    const QByteArray scriptsBefore = readFile(log);
    const UpdateHostFixture::Run next = m_fixture.run({}, true, game);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QVERIFY2(next.out.contains(update ? "\nVersion 2: " : "\nVersion 1: "), next.out.constData());
    QCOMPARE(differences(update ? "v2" : "v1", game), QString());
    // The version's script ran once more, in this run.
    QCOMPARE(readFile(log), scriptsBefore + (update ? "2\n" : "1\n"));

    const UpdateHostFixture::Run after = m_fixture.run({"--check"}, true, game);
    QCOMPARE(after.exitCode, 10);
    QVERIFY2(after.out.endsWith(update ? "\nUpdate available: version 3 (installed: 2)\n"
                                       : "\nUpdate available: version 2 (installed: 1)\n"),
             after.out.constData());
}

void tst_ResumedRuns::runThatWaitedPlansAgain_data()
{
    QTest::addColumn<QStringList>("finals");
    QTest::addColumn<QString>("result");       // of the run that waited
    QTest::addColumn<QStringList>("fetched");  // the patch archives it fetched
    QTest::addColumn<QString>("version");
    QTest::newRow("the first run reached the last final version")
        << QStringList{"1"} << "Up to date: version 1" << QStringList() << "v1";
    QTest::newRow("a later final version")
        << QStringList{"1", "2", "3"}
        << "Version 2: 1 added, 3 modified, 0 removed\nversion 3 is offered: run osmero-update again to go on"
        << QStringList{"1_2.zip"} << "v2";
}

// Two installs of one directory: the second starts while the first, its
// files in place, runs its last script, and waits for it. Once the lock is
// its own, the second plans from what the first left: nothing to fetch when
// that is the last final version, otherwise only the patch to the next one.
void tst_ResumedRuns::runThatWaitedPlansAgain()
{
    QFETCH(QStringList, finals);
    QFETCH(QString, result);
    QFETCH(QStringList, fetched);
    QFETCH(QString, version);
    QTemporaryDir work;
    const QString hold = work.filePath("hold");
    const QString held = work.filePath("held");
    const QString holding = work.filePath("holding.js");
    QVERIFY(writeFile(hold, ""));
    QVERIFY(writeFile(holding, "api.execute(['sh', '-c', 'touch " + held.toUtf8() + "; while [ -e " + hold.toUtf8()
                                   + " ]; do sleep 0.05; done']);\n"));
    QVERIFY2(publish(finals, {{"1:postupdate", holding}}, false), qPrintable(m_fixture.center().errorString()));

    QProcess second;
    QByteArray secondOut;
    // What the second run fetches once it waits: the first has fetched all
    // it needed by then.
    int before = -1;
    connect(&second, &QProcess::readyReadStandardOutput, [&] {
        secondOut += second.readAllStandardOutput();
        if (before < 0 && secondOut.contains("Waiting for another run")) {
            before = m_fixture.center().server().requests().size();
            QFile::remove(hold);
        }
    });
    // Should it fail before it waits, the first run still ends.
    connect(&second, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [&] { QFile::remove(hold); });
    // Started once the first run holds the lock, in its last script.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(held) || second.state() != QProcess::NotRunning)
            return;
        watch.stop();
        second.start(UpdateHostFixture::hostPath(), {"--center", m_fixture.centerUrl().toString(), "--project",
                                                     m_fixture.projectName(), m_fixture.installDir()});
    });
    watch.start(20);
    const UpdateHostFixture::Run first = m_fixture.run();
    QVERIFY2(first.exitCode == 0, first.out + first.err);
    QVERIFY2(first.out.contains("\nVersion 1: "), first.out.constData());

    const bool ended = second.state() == QProcess::NotRunning || second.waitForFinished(60000);
    secondOut += second.readAllStandardOutput();
    QVERIFY2(ended, secondOut.constData());
    secondOut += second.readAllStandardOutput();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             secondOut + second.readAllStandardError());
    QVERIFY2(secondOut.contains("Waiting for another run to finish"), secondOut.constData());
    QVERIFY2(secondOut.endsWith("\n" + result.toUtf8() + "\n"), secondOut.constData());
    QCOMPARE(differences(version, m_fixture.installDir()), QString());

    QVERIFY2(before >= 0, secondOut.constData());
    QStringList patches;
    qint64 packBytes = 0;
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(before)) {
        if (request.uri.endsWith(".zip"))
            patches << request.uri.section('/', -1);
        if (request.uri.endsWith(".ozpc"))
            packBytes += request.bytesSent;
    }
    QCOMPARE(patches, fetched);
    // v2 brings two rewritten files and a new one, 768 KiB of noise.
    QVERIFY2(fetched.isEmpty() ? packBytes == 0 : packBytes > 700 * 1024 && packBytes < 900 * 1024,
             qPrintable(QString::number(packBytes)));
}

bool tst_ResumedRuns::killWhileFetching(const QString& game, const QString& log)
{
    QProcess* host = nullptr; // while the run lasts
    bool killed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!killed && readFile(log).contains("Download of data/a0.bin")) {
            killed = true;
            host->kill();
        }
    });
    const UpdateHostFixture::Run run =
        m_fixture.run({"--log", log}, true, game, [&](QProcess& process, const QByteArray&) {
        if (!host) {
            host = &process;
            watch.start(10);
        }
    });
    return killed && run.exitCode == -1;
}

bool tst_ResumedRuns::publishBigFile(const QString& versions)
{
    const QDir d(versions);
    return writeFile(d.filePath("v1/bin/game"), "#!/bin/sh\necho game\n")
           && writeFile(d.filePath("v1/data/big.bin"), noise(2 * 1024 * 1024, 50))
           && m_fixture.center().publish({d.filePath("v1")}, {"--final", "1"}, m_fixture.centerUrl(true));
}

QList<qint64> tst_ResumedRuns::cachedCopies(const QDateTime& writtenAfter) const
{
    QList<qint64> copies;
    QDirIterator it(m_fixture.projectCacheDir() + "/cache", {"big.bin"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!writtenAfter.isValid() || it.fileInfo().lastModified() > writtenAfter)
            copies << it.fileInfo().size();
    }
    return copies;
}

void tst_ResumedRuns::copiesKeepTheirOwnRuns_data()
{
    QTest::addColumn<QString>("folder"); // the folder the row runs on
    QTest::addColumn<bool>("check");     // --check, or a run that updates
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine"); // a pattern
    QTest::addColumn<QString>("version");  // what the folder holds after; empty: nothing
    QTest::newRow("a missing folder's --check")
        << "missing" << true << 10 << "^Update available: version 1 \\(nothing installed\\)$" << QString();
    QTest::newRow("another copy at a later version") << "C" << false << 0 << "^Up to date: version 3$" << "v3";
    QTest::newRow("a fresh install")
        << "fresh" << false << 0 << "^Version 1: 4 added, 0 modified, 0 removed$" << "v1";
    QTest::newRow("another copy, its install cut too")
        << "B" << false << 0 << "^Version 1: \\d+ added, 0 modified, 0 removed$" << "v1";
    QTest::newRow("the cut copy's --check")
        << "A" << true << 10 << "^Update needed: version 2 \\(an interrupted update from version 1\\)$" << "";
    QTest::newRow("the cut copy itself")
        << "A" << false << 0 << "^Version 2: \\d+ added, \\d+ modified, 0 removed$" << "v2";
}

// One user, copies of one project in several folders: C installed up to
// version 3, then A's update from 1 to 2 killed while it fetches. A run on
// any folder sees only what was left for that folder: a check of a folder
// that does not exist, C and a fresh install know nothing of A's cut run,
// B resumes its own cut install, and A, whatever ran on the other folders,
// still resumes its update.
void tst_ResumedRuns::copiesKeepTheirOwnRuns()
{
    QFETCH(QString, folder);
    QFETCH(bool, check);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);
    QFETCH(QString, version);
    QTemporaryDir work;
    QVERIFY2(publish({"1", "2", "3"}, {}, true), qPrintable(m_fixture.center().errorString()));
    const QString copyC = work.filePath("C");
    const QString copyA = work.filePath("A");
    for (const char* reached : {"v1", "v2", "v3"}) {
        const UpdateHostFixture::Run run = m_fixture.run({}, true, copyC);
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QCOMPARE(differences(reached, copyC), QString());
    }
    const UpdateHostFixture::Run install = m_fixture.run({}, true, copyA);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    QVERIFY(killWhileFetching(copyA, work.filePath("cut.log")));

    const QString game = work.filePath(folder);
    if (folder == QLatin1String("B"))
        QVERIFY(killWhileFetching(game, work.filePath("cutB.log")));
    const UpdateHostFixture::Run run = m_fixture.run(check ? QStringList{"--check"} : QStringList(), true, game);
    const QString said = UpdateHostFixture::reachedLine(run.out);
    QVERIFY2(run.exitCode == exitCode, run.out + run.err);
    QVERIFY2(QRegularExpression(lastLine).match(said).hasMatch(), qPrintable(said));
    if (folder == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(game));
    else if (!version.isEmpty())
        QCOMPARE(differences(version, game), QString());
    if (folder == QLatin1String("A") && !check)
        return;

    // The cut copy's run is still there to resume.
    const UpdateHostFixture::Run cutCheck = m_fixture.run({"--check"}, true, copyA);
    QCOMPARE(cutCheck.exitCode, 10);
    QCOMPARE(UpdateHostFixture::lastLine(cutCheck.out),
             QString("Update needed: version 2 (an interrupted update from version 1)"));
    const UpdateHostFixture::Run resumed = m_fixture.run({}, true, copyA);
    QVERIFY2(resumed.exitCode == 0, resumed.out + resumed.err);
    QVERIFY2(UpdateHostFixture::reachedLine(resumed.out).startsWith("Version 2: "), resumed.out.constData());
    QCOMPARE(differences("v2", copyA), QString());
    QCOMPARE(differences("v3", copyC), QString());
}

// Version 2 adds 20,000 empty files to a game whose disk has 64 KiB free:
// every file fits, its record in the saved project does not. The run says
// which file and why; --check then finds the update interrupted, and once
// there is room the next run completes it.
void tst_ResumedRuns::diskFullWhileSavingIsResumed()
{
    QTemporaryDir work;
    const QDir versions(work.filePath("versions"));
    for (const char* version : {"v1", "v2"}) {
        QVERIFY(writeFile(versions.filePath(QString("%1/bin/game").arg(version)), "#!/bin/sh\necho game\n"));
        QVERIFY(writeFile(versions.filePath(QString("%1/readme.txt").arg(version)), "the game\n"));
    }
    for (int i = 0; i < 20000; ++i) {
        QVERIFY(writeFile(versions.filePath(QString("v2/empty/%1/%2.dat").arg(i / 1000).arg(i)), QByteArray()));
    }
    QVERIFY2(m_fixture.center().publish({versions.filePath("v1"), versions.filePath("v2")},
                                        {"--final", "1", "--final", "2"}, m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));

    SmallDisk disk(work.filePath("disk"), "4m");
    if (!disk.isMounted())
        QSKIP("this machine does not let the test mount a tmpfs");
    const QString game = work.filePath("disk/game");
    const UpdateHostFixture::Run install = m_fixture.run({}, false, game);
    QVERIFY2(install.exitCode == 0, install.out + install.err);
    const QString fill = work.filePath("disk/filler");
    SmallDisk::fill(fill);
    QVERIFY(QFile::resize(fill, QFileInfo(fill).size() - 64 * 1024));

    const QStringList system = QDir(game + "/.osmero").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const UpdateHostFixture::Run full = m_fixture.run({}, false, game);
    QVERIFY2(full.exitCode == 1, full.out + full.err);
    // Nothing half written beside the project's files; the run's record
    // stays for the next one.
    QStringList left = QDir(game + "/.osmero").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(left.removeAll("update_in_progress") == 1);
    left.removeAll("update_nodes_cache");
    QCOMPARE(left, system);
    const QString said = UpdateHostFixture::lastLine(full.err);
    QVERIFY2(said.contains(game + "/.osmero/project_tree") && said.contains("No space left on device")
                 && said.endsWith("Free some disk space and run osmero-update again."),
             qPrintable(said));

    const UpdateHostFixture::Run check = m_fixture.run({"--check"}, false, game);
    QCOMPARE(check.exitCode, 10);
    QCOMPARE(UpdateHostFixture::lastLine(check.out),
             QString("Update needed: version 2 (an interrupted update from version 1)"));

    QVERIFY(QFile::remove(fill));
    const UpdateHostFixture::Run next = m_fixture.run({}, false, game);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QVERIFY2(UpdateHostFixture::lastLine(next.out).startsWith("Version 2: "), next.out.constData());
    QCOMPARE(differingFiles(versions.filePath("v2"), game), QString());
    const UpdateHostFixture::Run after = m_fixture.run({"--check"}, false, game);
    QVERIFY2(after.exitCode == 0, after.out + after.err);
    QCOMPARE(UpdateHostFixture::lastLine(after.out), QString("Up to date: version 2"));
}

// Three installs killed (kill -9) each once the file it fetches holds
// 512 KiB in its cache: each run removes what the one before left before it
// fetches, so one copy cut short is all the cuts cost on disk; the next run
// installs the game and leaves no copy behind.
void tst_ResumedRuns::cutRunsLeaveOneCopy()
{
    QTemporaryDir work;
    QVERIFY2(publishBigFile(work.filePath("versions")), qPrintable(m_fixture.center().errorString()));
    for (int cut = 1; cut <= 3; ++cut) {
        QProcess* host = nullptr; // while the run lasts
        bool killed = false;
        // The copy this run writes, not one an earlier run left.
        const QDateTime started = QDateTime::currentDateTime();
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            for (const qint64 size : cachedCopies(started)) {
                if (!killed && size >= 512 * 1024) {
                    killed = true;
                    host->kill();
                }
            }
        });
        const auto watchFromItsStart = [&](QProcess& process, const QByteArray&) {
            if (!host) {
                host = &process;
                watch.start(10);
            }
        };
        const UpdateHostFixture::Run run = m_fixture.run({}, true, QString(), watchFromItsStart);
        QVERIFY2(killed && run.exitCode == -1, run.out + run.err);
        const QList<qint64> copies = cachedCopies();
        QVERIFY2(copies.size() == 1 && copies.first() < 2 * 1024 * 1024,
                 qPrintable(QStringLiteral("after cut %1: %2 copies").arg(cut).arg(copies.size())));
    }
    const UpdateHostFixture::Run next = m_fixture.run({}, true);
    QVERIFY2(next.exitCode == 0, next.out + next.err);
    QCOMPARE(differingFiles(work.filePath("versions/v1"), m_fixture.installDir()), QString());
    QCOMPARE(cachedCopies(), QList<qint64>());
}

// A second run of the game starts while the first fetches, and waits for
// it: the copy the first is writing is left alone, and the first installs
// the game whole. The second then finds it up to date.
void tst_ResumedRuns::runThatWaitsLeavesTheLiveRunsCopy()
{
    QTemporaryDir work;
    QVERIFY2(publishBigFile(work.filePath("versions")), qPrintable(m_fixture.center().errorString()));
    QProcess second;
    QByteArray secondOut;
    bool copyWhenWaiting = false; // the first run's copy, as the second began to wait
    connect(&second, &QProcess::readyReadStandardOutput, [&] {
        const bool waited = secondOut.contains("Waiting for another run");
        secondOut += second.readAllStandardOutput();
        if (!waited && secondOut.contains("Waiting for another run")) {
            const QList<qint64> copies = cachedCopies();
            copyWhenWaiting = copies.size() == 1 && copies.first() >= 512 * 1024;
        }
    });
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const QList<qint64> copies = cachedCopies();
        if (copies.isEmpty() || copies.first() < 512 * 1024)
            return;
        watch.stop();
        second.start(UpdateHostFixture::hostPath(), {"--center", m_fixture.centerUrl(true).toString(), "--project",
                                                     m_fixture.projectName(), m_fixture.installDir()});
    });
    watch.start(10);
    const UpdateHostFixture::Run first = m_fixture.run({}, true);
    watch.stop();
    const bool ended = second.state() == QProcess::NotRunning || second.waitForFinished(60000);
    secondOut += second.readAllStandardOutput();
    QVERIFY2(first.exitCode == 0 && first.out.endsWith("\nVersion 1: 2 added, 0 modified, 0 removed\n"),
             first.out + first.err);
    QCOMPARE(differingFiles(work.filePath("versions/v1"), m_fixture.installDir()), QString());
    QVERIFY2(ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             secondOut + second.readAllStandardError());
    QVERIFY2(copyWhenWaiting && secondOut.endsWith("\nUp to date: version 1\n"), secondOut.constData());
    QCOMPARE(cachedCopies(), QList<qint64>());
}

QTEST_GUILESS_MAIN(tst_ResumedRuns)
#include "tst_ResumedRuns.moc"
