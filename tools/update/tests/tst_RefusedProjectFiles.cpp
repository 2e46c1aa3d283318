#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <vornik/HashCrc32.h>

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// What a run reads of the game's own files and of the game, through
// osmero-update, centers that osmero-publish wrote and nginx: a FIFO at any
// of them is refused by name within seconds, never waited on, also while
// osmero-service places the other files; a run of root takes no project file
// another user may write and runs no script that is not root's alone: a
// check script that is fails the run naming it, a cached phase script that
// is (its CRC-32 made to match the center's) is fetched again, and what was
// fetched runs. ".osmero" swapped in a loop never aborts a run.
//
// The player is "nobody"; files are given to it with chown, which needs
// root: those rows are skipped otherwise.
class tst_RefusedProjectFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }

    void refusedFileIsNamed_data();
    void refusedFileIsNamed();
    void forgedCachedScriptIsFetchedAgain();
    void systemDirectorySwappedInALoop();
    void fifoThroughTheServiceEndsEveryRun();

private:
    // Installs version 1 (of a center offering 1 and 2 with the check and
    // preupdate scripts below) in the case's installation.
    bool installFirst();

    QTemporaryDir m_work;
    UpdateHostFixture m_fixture;
};

namespace {

constexpr uid_t Nobody = 65534;

quint32 crcOf(const QByteArray& data)
{
    return bvo::HashCrc32::crc(data.constData(), data.size());
}

// The bytes that, put after `data`, give the whole the CRC-32 `wanted`:
// the CRC is affine in them, so one 32 by 32 system over GF(2) says which.
QByteArray forgeCrc(const QByteArray& data, quint32 wanted)
{
    const auto crc = [&data](quint32 tail) {
        QByteArray whole = data;
        for (int i = 0; i < 4; ++i)
            whole += char((tail >> (8 * i)) & 0xFF);
        return crcOf(whole);
    };
    const quint32 base = crc(0);
    // Rows reduced by their highest bit: the change of the CRC and the
    // bits of the tail that make it.
    QMap<int, QPair<quint32, quint32>> rows;
    for (int k = 0; k < 32; ++k) {
        quint32 value = crc(quint32(1) << k) ^ base;
        quint32 made = quint32(1) << k;
        for (int bit = 31; bit >= 0 && value; --bit) {
            if (!((value >> bit) & 1))
                continue;
            if (!rows.contains(bit)) {
                rows.insert(bit, {value, made});
                break;
            }
            value ^= rows[bit].first;
            made ^= rows[bit].second;
        }
    }
    quint32 left = wanted ^ base;
    quint32 tail = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if (((left >> bit) & 1) && rows.contains(bit)) {
            left ^= rows[bit].first;
            tail ^= rows[bit].second;
        }
    }
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((tail >> (8 * i)) & 0xFF);
    return left == 0 ? data + bytes : QByteArray();
}

// A script that leaves `mark` behind when it runs.
QByteArray leaving(const QString& mark)
{
    return QStringLiteral("api.execute(['/bin/sh', '-c', 'echo ran > %1']);\n").arg(mark).toUtf8();
}

bool giveToNobody(const QString& path)
{
    return ::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0;
}

} // namespace

void tst_RefusedProjectFiles::initTestCase()
{
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
    QVERIFY(m_work.isValid());
    // The center's scripts: its preupdate leaves its mark, its check
    // asks nothing.
    QVERIFY(writeFile(m_work.filePath("preupdate.js"), leaving(m_work.filePath("center-preupdate-ran"))));
    QVERIFY(writeFile(m_work.filePath("check.js"), "print('checked');\n"));
}

bool tst_RefusedProjectFiles::installFirst()
{
    const QStringList first{"--script", "1:check=" + m_work.filePath("check.js")};
    const QStringList second = first
                               + QStringList{"--script", "2:preupdate=" + m_work.filePath("preupdate.js"), "--script",
                                             "2:check=" + m_work.filePath("check.js")};
    if (!m_fixture.publish(1, false, first)) {
        qWarning("%s", qPrintable(m_fixture.center().errorString()));
        return false;
    }
    const UpdateHostFixture::Run install = m_fixture.run();
    if (install.exitCode != 0) {
        qWarning("%s%s", install.out.constData(), install.err.constData());
        return false;
    }
    if (!m_fixture.publish(2, false, second)) {
        qWarning("%s", qPrintable(m_fixture.center().errorString()));
        return false;
    }
    return true;
}

void tst_RefusedProjectFiles::refusedFileIsNamed_data()
{
    QTest::addColumn<QString>("file");      // below the game
    QTest::addColumn<QString>("planted");   // "fifo", "link", "nobody's", "writable by others" or "large"
    QTest::addColumn<bool>("check");        // --check, else an update
    QTest::addColumn<QString>("reason");    // after the file's path in the last line
    QTest::newRow("a FIFO at the journal, checked")
        << ".osmero/update_nodes_cache" << "fifo" << true << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO at the journal, updated")
        << ".osmero/update_nodes_cache" << "fifo" << false << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO at the settings, checked")
        << ".osmero/project_settings" << "fifo" << true << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO at the settings, updated")
        << ".osmero/project_settings" << "fifo" << false << "is a FIFO, not a regular file";
    // Its sections and keys cost some forty times their bytes in memory.
    QTest::newRow("settings larger than a settings file, checked")
        << ".osmero/project_settings" << "large" << true << "is larger than 1048576 bytes";
    QTest::newRow("a FIFO at the marker, checked")
        << ".osmero/update_in_progress" << "fifo" << true << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO at the marker, updated")
        << ".osmero/update_in_progress" << "fifo" << false << "is a FIFO, not a regular file";
    QTest::newRow("the player's link at the marker, updated")
        << ".osmero/update_in_progress" << "link" << false << "is a symbolic link, not a regular file";
    QTest::newRow("a FIFO at the tree, checked")
        << ".osmero/project_tree" << "fifo" << true << "is a FIFO, not a regular file";
    // Game files the update reads: one it checks by its digest (the same
    // in version 2), one a delta applies to.
    QTest::newRow("a FIFO at a game file the update checks, updated")
        << "data/a0.bin" << "fifo" << false << "is a FIFO, not a regular file";
    QTest::newRow("a FIFO at a game file the update patches, updated")
        << "data/c.bin" << "fifo" << false << "is a FIFO, not a regular file";
    QTest::newRow("the player's check script")
        << ".osmero/script/check" << "nobody's" << true << "belongs to user 65534, whose files are not taken here";
    QTest::newRow("a check script others may write")
        << ".osmero/script/check" << "writable by others" << true << "its group or others may write it (mode 0666)";
    QTest::newRow("settings others may write, updated")
        << ".osmero/project_settings" << "writable by others" << false
        << "its group or others may write it (mode 0666)";
}

// The run ends within seconds, failing with a last line that names the
// file and why; nothing the player planted ran.
void tst_RefusedProjectFiles::refusedFileIsNamed()
{
    QFETCH(QString, file);
    QFETCH(QString, planted);
    QFETCH(bool, check);
    QFETCH(QString, reason);
    if (planted != "fifo" && planted != "large" && ::geteuid() != 0)
        QSKIP("the trust rule is root's");
    QVERIFY(installFirst());
    const QString path = m_fixture.installDir() + "/" + file;
    const QByteArray name = QFile::encodeName(path);
    const QString mark = m_work.filePath("player-ran");
    // Settings as the run left them; a script of the player's.
    const QByteArray content = file.endsWith("project_settings") ? readFile(path) : leaving(mark);
    QFile::remove(path);
    if (planted == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (planted == "link") {
        // To a file of root's the player may not read.
        const QString target = m_work.filePath("root-only");
        QVERIFY(writeFile(target, "root's"));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(target, path));
        QCOMPARE(::lchown(name.constData(), Nobody, Nobody), 0);
    } else if (planted == "large") {
        QVERIFY(writeFile(path, content + "\n;" + QByteArray(1 << 20, 'x') + "\n"));
    } else {
        QVERIFY(writeFile(path, content));
        if (planted == "nobody's")
            QVERIFY(giveToNobody(path));
        QCOMPARE(::chmod(name.constData(), planted == "nobody's" ? 0644 : 0666), 0);
    }

    QElapsedTimer time;
    time.start();
    const UpdateHostFixture::Run run = m_fixture.run(check ? QStringList{"--check"} : QStringList{});
    QVERIFY2(time.elapsed() < 60000, qPrintable(QString::number(time.elapsed())));
    QVERIFY2(run.exitCode == 1, run.out + run.err);
    const QString last = UpdateHostFixture::lastLine(run.err);
    QVERIFY2(last.contains(path + ": " + reason), qPrintable(last));
    QVERIFY(!QFileInfo::exists(mark));
    // Still what it was.
    struct stat status;
    QCOMPARE(::lstat(name.constData(), &status), 0);
    QCOMPARE(S_ISFIFO(status.st_mode), planted == "fifo");
    QCOMPARE(S_ISLNK(status.st_mode), planted == "link");
    if (planted == "link")
        QCOMPARE(readFile(m_work.filePath("root-only")), QByteArray("root's"));
}

// The player puts code of its own at the cached preupdate script, made to
// have the CRC-32 of the center's: root fetches the script again and runs
// what it fetched, never the player's.
void tst_RefusedProjectFiles::forgedCachedScriptIsFetchedAgain()
{
    if (::geteuid() != 0)
        QSKIP("the trust rule is root's");
    QVERIFY(installFirst());
    const QString cached = m_fixture.installDir() + "/.osmero/script/preupdate";
    const QString mark = m_work.filePath("player-ran");
    const quint32 wanted = crcOf(readFile(m_work.filePath("preupdate.js")));
    // Bytes of a line break or a NUL would end the comment or the script.
    QByteArray forged;
    for (int pad = 0; forged.isEmpty() || forged.right(4).contains('\n') || forged.right(4).contains('\0')
                      || forged.right(4).contains('\r');
         ++pad)
        forged = forgeCrc(leaving(mark) + QByteArray(pad, ' ') + "//", wanted);
    QCOMPARE(crcOf(forged), wanted);
    QVERIFY(QDir().mkpath(QFileInfo(cached).path()));
    QVERIFY(writeFile(cached, forged));
    QVERIFY(giveToNobody(cached));

    const UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(UpdateHostFixture::lastLine(run.out).startsWith("Version 2"), run.out.constData());
    QVERIFY(!QFileInfo::exists(mark));
    QVERIFY(QFileInfo::exists(m_work.filePath("center-preupdate-ran")));
    QFile::remove(m_work.filePath("center-preupdate-ran"));
}

// Another process exchanges ".osmero" with a link to a folder outside as
// fast as it can while runs check and update: each ends within a minute,
// completing, failing or refused with a line, never aborted; the outside folder
// stays as it was.
void tst_RefusedProjectFiles::systemDirectorySwappedInALoop()
{
    QVERIFY(installFirst());
    const QString outside = m_work.filePath("outside");
    QVERIFY(writeFile(outside + "/project_settings", "[General]\nproject_id=secret\n"));
    QVERIFY(QFile::link(outside, m_work.filePath("swap")));
    const QMap<QString, QByteArray> before = installedFiles(outside);
    const QByteArray system = QFile::encodeName(m_fixture.installDir() + "/.osmero");
    const QByteArray link = QFile::encodeName(m_work.filePath("swap"));
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, system.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    QList<UpdateHostFixture::Run> runs;
    QElapsedTimer time;
    for (const QStringList& arguments : {QStringList{"--check"}, QStringList{}}) {
        time.start();
        runs << m_fixture.run(arguments);
        QVERIFY(time.elapsed() < 60000);
    }
    stop = true;
    racer.join();
    if (QFileInfo(QFile::decodeName(system)).isSymLink())
        QCOMPARE(::renameat2(AT_FDCWD, system.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE), 0);

    QVERIFY(swaps > 100);
    for (const UpdateHostFixture::Run& run : runs) {
        // 2: the folder was refused, a link standing at ".osmero" as it looked.
        const bool failed = run.exitCode == 1 || run.exitCode == 2;
        qInfo("%d: %s", run.exitCode, qPrintable(UpdateHostFixture::lastLine(failed ? run.err : run.out)));
        QVERIFY2(run.exitCode == 0 || failed || run.exitCode == 10, run.out + run.err);
        if (run.exitCode == 1)
            QVERIFY2(!UpdateHostFixture::lastLine(run.err).isEmpty(), run.err.constData());
        if (run.exitCode == 2)
            QVERIFY2(UpdateHostFixture::lastLine(run.err).startsWith("Refused: "), run.err.constData());
    }
    QCOMPARE(installedFiles(outside), before);
    QVERIFY(!readFile(m_fixture.installDir() + "/.osmero/project_settings").contains("secret"));
}

// Root's runs whose file work goes through osmero-service meet a FIFO at a
// game file they replace (a delta applies to it) while the service moves
// other files in: each run fails naming the FIFO and ends within seconds,
// however the refusal falls among the service's moves, run after run, each
// from version 1 as installed with the FIFO planted again.
void tst_RefusedProjectFiles::fifoThroughTheServiceEndsEveryRun()
{
    constexpr int Runs = 20;
    constexpr int RunMs = 10000;
    if (::geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    QVERIFY(installFirst());
    const QString game = m_fixture.installDir();
    const QTemporaryDir copy;
    const QString installed = copy.filePath("game");
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), game, installed}), 0);
    const QString path = game + "/data/c.bin";

    for (int i = 0; i < Runs; ++i) {
        // What the run before fetched would let this one place the file
        // over the FIFO without reading it.
        removeTreeAt(QFile::encodeName(m_fixture.projectCacheDir()));
        removeTreeAt(QFile::encodeName(game));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), installed, game}), 0);
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        QElapsedTimer time;
        time.start();
        const UpdateHostFixture::Run run =
            m_fixture.run({}, false, QString(), {}, {QStringLiteral("BV_INSTALL_AS_ROOT=1")}, RunMs);
        const QString outcome = QStringLiteral("run %1, exit %2 after %3 ms: %4")
                                    .arg(i + 1)
                                    .arg(run.exitCode)
                                    .arg(time.elapsed())
                                    .arg(UpdateHostFixture::lastLine(run.exitCode == 0 ? run.out : run.err));
        QVERIFY2(run.exitCode == 1 && time.elapsed() < RunMs, qPrintable(outcome));
        QVERIFY2(UpdateHostFixture::lastLine(run.err).contains(path + ": is a FIFO, not a regular file"),
                 qPrintable(outcome));
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
    }
}

QTEST_GUILESS_MAIN(tst_RefusedProjectFiles)
#include "tst_RefusedProjectFiles.moc"
