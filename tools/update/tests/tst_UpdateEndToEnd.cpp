#include <LighttpdServer.h>
#include <SinglePartRangeServer.h>
#include <TestFiles.h>
#include <UpdateHostFixture.h>
#include <VarnishServer.h>

#include <vornik/DataSize.h>
#include <vornik/QtLockedFile.h>

#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// A game installed and updated by osmero-update from centers that
// osmero-publish wrote, served by nginx: every run ends with the
// installation byte for byte equal to a published version.
class tst_UpdateEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installFromNothing_data();
    void installFromNothing();
    void updateToNextVersion_data();
    void updateToNextVersion();
    void updateAcrossTwoPatches();
    void compressingServer_data();
    void compressingServer();
    void singlePartRangeAnswers_data();
    void singlePartRangeAnswers();
    void lighttpdServesTheCenter_data();
    void lighttpdServesTheCenter();
    void varnishServesTheCenter();
    void oneRangeARequestCountsEveryRange_data();
    void oneRangeARequestCountsEveryRange();
    void checkChangesNothing();
    void repairSaysSo_data();
    void repairSaysSo();
    void oneFinalVersionARun();
    void movedCenter_data();
    void movedCenter();
    void rolledBackCenter_data();
    void rolledBackCenter();
    void progressEndsAtHundred();
    void waitsForAnotherRun();
    void publishedCheckScriptDecides();
    void missingPackIsADownloadError();
    void linkedDataDirectory_data();
    void linkedDataDirectory();
    void fileInPlaceOfADirectory_data();
    void fileInPlaceOfADirectory();
    void fileOfAnotherSizeIsReplacedUnread_data();
    void fileOfAnotherSizeIsReplacedUnread();
    void rootInstallBesideTheGame_data();
    void rootInstallBesideTheGame();
    void rootRemovesWhatTheCenterKeptBeside_data();
    void rootRemovesWhatTheCenterKeptBeside();
    void killedRunIsResumed_data();
    void killedRunIsResumed();
    void signalStopsTheRun_data();
    void signalStopsTheRun();
    void loopingScriptIsStopped_data();
    void loopingScriptIsStopped();
    void loopingCheckScriptIsStopped_data();
    void loopingCheckScriptIsStopped();
    void waitForAnotherRunIsStopped();

private:
    // Installs version 1 and checks it.
    void installFirstVersion();
    // The installation with its system directory's project files.
    QMap<QString, QByteArray> installedState() const;
    // Bytes of the game the host has fetched so far: the entries in its
    // cache and the files it has installed.
    qint64 fetchedBytes() const;

    UpdateHostFixture m_fixture;
};

namespace {

// The environment in which a run acts through osmero-service.
const QStringList ThroughService{"BV_INSTALL_AS_ROOT=1"};
const char* const NeedsRoot = "osmero-service starts without a password prompt only for root";

// The player on a shared machine.
constexpr uid_t Nobody = 65534;

// Gives `folder` and everything below it to `owner`.
bool giveTree(const QString& folder, uid_t owner)
{
    QStringList entries{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : entries) {
        if (::lchown(QFile::encodeName(entry).constData(), owner, owner) != 0)
            return false;
    }
    return true;
}

// An `environment` column with a plain row and a row through osmero-service.
void addServiceRows()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("plain") << QStringList();
    QTest::newRow("through osmero-service") << ThroughService;
}

bool serviceCannotStart(const QStringList& environment)
{
    return !environment.isEmpty() && geteuid() != 0;
}

// The percent a progress line starts with, -1 for other lines.
int percentOf(const QByteArray& line)
{
    const int sign = line.indexOf(" %");
    if (sign < 1)
        return -1;
    bool ok = false;
    const int value = line.left(sign).trimmed().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

void tst_UpdateEndToEnd::initTestCase()
{
    // A shared host's usual setting: whatever the client accepts, compressed.
    // "/moved/": the centers at another URL.
    // "/slow-single-range/": several ranges answered with the whole file,
    // and range requests answered slowly.
    QVERIFY2(m_fixture.start({"location /gzip/ { alias @ROOT@/; gzip on; gzip_types *; gzip_min_length 1; }",
                              "location /moved/ { alias @ROOT@/; }",
                              "location /slow-single-range/ { alias @ROOT@/; max_ranges 1; set $rate 64k; "
                              "if ($http_range = \"\") { set $rate 0; } limit_rate $rate; }"}),
             qPrintable(m_fixture.errorString()));
}

void tst_UpdateEndToEnd::init()
{
    QVERIFY(m_fixture.beginCase());
}

void tst_UpdateEndToEnd::cleanup()
{
    m_fixture.endCase();
}

void tst_UpdateEndToEnd::installFirstVersion()
{
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

QMap<QString, QByteArray> tst_UpdateEndToEnd::installedState() const
{
    QMap<QString, QByteArray> state = m_fixture.snapshot();
    for (const char* file : {".osmero/project_tree", ".osmero/project_settings"})
        state.insert(file, readFile(m_fixture.installDir() + "/" + QString::fromLatin1(file)));
    return state;
}

qint64 tst_UpdateEndToEnd::fetchedBytes() const
{
    // A file moved from the cache into place between the two listings would
    // count twice: each path counts once, at the larger of its two sizes.
    QHash<QString, qint64> sizes;
    const auto add = [&sizes](const QString& root, int depth) {
        const QDir base(root);
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = base.relativeFilePath(it.next());
            // The cache indexes and the installation's system directory.
            if (it.fileName().startsWith(".cache") || path.startsWith(".osmero/"))
                continue;
            const QString gamePath = path.section(QLatin1Char('/'), depth);
            sizes[gamePath] = qMax(sizes.value(gamePath), it.fileInfo().size());
        }
    };
    add(m_fixture.projectCacheDir() + "/cache", 1); // "cache/<id>/<path>"
    add(m_fixture.installDir(), 0);
    qint64 bytes = 0;
    for (qint64 size : qAsConst(sizes))
        bytes += size;
    return bytes;
}

void tst_UpdateEndToEnd::installFromNothing_data()
{
    addServiceRows();
}

// Into a missing directory: every file of the version, a result line that
// counts them, the project recorded; a second run finds it up to date.
// Installed as root, every file operation goes through osmero-service.
void tst_UpdateEndToEnd::installFromNothing()
{
    QFETCH(QStringList, environment);
    if (serviceCannotStart(environment))
        QSKIP(NeedsRoot);
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());
    QVERIFY2(run.out.contains("Updating\n"), run.out.constData());
    QVERIFY2(run.out.contains("Version 1: 12 added, 0 modified, 0 removed\n"), run.out.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
    QVERIFY(QFileInfo(m_fixture.installDir() + "/.osmero/project_tree").isFile());

    run = m_fixture.run();
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Up to date: version 1\n"), run.out.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

void tst_UpdateEndToEnd::updateToNextVersion_data()
{
    QTest::addColumn<QStringList>("publishArguments");
    QTest::addColumn<int>("packs"); // data files the update fetches from
    QTest::newRow("one pack") << QStringList() << 1;
    // data/c.bin (256 KiB, a delta of a few KiB) closes the first pack.
    QTest::newRow("packs closed by decoded size") << QStringList{"--pack-decoded-size", "200000"} << 2;
}

// v1 to v2: a file edited, one rewritten, one added, one removed.
void tst_UpdateEndToEnd::updateToNextVersion()
{
    QFETCH(QStringList, publishArguments);
    QFETCH(int, packs);
    installFirstVersion();
    QVERIFY(m_fixture.publish(2, false, publishArguments));
    const int before = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("Version 2: 1 added, 2 modified, 1 removed\n"), run.out.constData());
    QCOMPARE(m_fixture.differences("v2"), QString());

    QSet<QString> fetched;
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(before)) {
        if (request.uri.endsWith(".ozpc"))
            fetched.insert(request.uri);
    }
    QCOMPARE(fetched.size(), packs);
}

// v1 to v3 through v2: data/c.bin changed by both patches is rebuilt from
// two deltas in a row.
void tst_UpdateEndToEnd::updateAcrossTwoPatches()
{
    installFirstVersion();
    QVERIFY(m_fixture.publish(3));
    const UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("Version 3: "), run.out.constData());
    QCOMPARE(m_fixture.differences("v3"), QString());
}

void tst_UpdateEndToEnd::compressingServer_data()
{
    QTest::addColumn<int>("installed"); // 0: nothing
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("lost"); // a file removed before the run: parts of a pack fetch it again
    QTest::newRow("install") << 0 << 1 << QString();
    QTest::newRow("update to the next version") << 1 << 2 << QString();
    QTest::newRow("update across two patches") << 1 << 3 << QString();
    QTest::newRow("update that fetches part of a pack") << 1 << 2 << "data/a3.bin";
    QTest::newRow("repair that fetches part of a pack") << 1 << 1 << "data/a3.bin";
}

// A server that compresses every type it sends (state, lists, trees, patch
// archives, scripts, packs) for clients that accept it: every run ends with
// the version's bytes, the packs' ranges answered 206.
void tst_UpdateEndToEnd::compressingServer()
{
    QFETCH(int, installed);
    QFETCH(int, target);
    QFETCH(QString, lost);
    QTemporaryDir scripts;
    const QString script = scripts.filePath("postupdate.js");
    QVERIFY(writeFile(script, "var done = true;\n"));
    const QUrl center = m_fixture.center().server().url("gzip/" + m_fixture.center().caseName() + "/");
    const QStringList arguments{"--center", center.toString()};
    auto publish = [&](int last) {
        QStringList versions;
        for (int v = 1; v <= last; ++v)
            versions << m_fixture.gamePath(QString("v%1").arg(v));
        return m_fixture.center().publish(
            versions, {"--final", QString::number(last), "--script", QString("%1:postupdate=%2").arg(last).arg(script)},
            center);
    };
    if (installed > 0) {
        QVERIFY2(publish(installed), qPrintable(m_fixture.center().errorString()));
        const UpdateHostFixture::Run run = m_fixture.run(arguments);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
    if (target != installed)
        QVERIFY2(publish(target), qPrintable(m_fixture.center().errorString()));
    if (!lost.isEmpty())
        QVERIFY(QFile::remove(m_fixture.installDir() + "/" + lost));
    // A repair of the installed version: forced.
    const QStringList environment = target == installed ? QStringList{"BV_FORCE_UPDATE=1"} : QStringList();
    const int before = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run run = m_fixture.run(arguments, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString reached = QString("Version %1%2: ").arg(target).arg(target == installed ? " repaired" : "");
    QVERIFY2(run.out.contains(reached.toUtf8()), run.out.constData());
    QCOMPARE(m_fixture.differences(QString("v%1").arg(target)), QString());

    int packAnswers = 0;
    int ranged = 0;
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(before)) {
        if (!request.uri.endsWith(".ozpc"))
            continue;
        ++packAnswers;
        if (!request.range.isEmpty())
            ++ranged;
        QVERIFY2(request.status == 206 || (request.status == 200 && request.range.isEmpty()),
                 qPrintable(QString("%1 %2 for %3").arg(request.status).arg(request.uri, request.range)));
    }
    QVERIFY(packAnswers > 0);
    QVERIFY2(lost.isEmpty() || ranged > 0, "no part of a pack was asked for");
}

void tst_UpdateEndToEnd::singlePartRangeAnswers_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("all ranges coalesced into one part") << int(SinglePartRangeServer::Coalesced);
    QTest::newRow("the first range alone") << int(SinglePartRangeServer::FirstOnly);
}

// A server that answers several ranges of a pack with one part: an update
// that fetches parts of a pack ends byte-identical, each range sent once,
// the others asked again in the next request.
void tst_UpdateEndToEnd::singlePartRangeAnswers()
{
    QFETCH(int, mode);
    SinglePartRangeServer server(m_fixture.center().server().rootDir(), SinglePartRangeServer::Mode(mode));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QUrl center = server.url(m_fixture.center().caseName() + "/");
    const QStringList arguments{"--center", center.toString()};
    auto publish = [&](int last) {
        QStringList versions;
        for (int v = 1; v <= last; ++v)
            versions << m_fixture.gamePath(QString("v%1").arg(v));
        return m_fixture.center().publish(versions, {"--final", QString::number(last)}, center);
    };
    QVERIFY2(publish(1), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(publish(2), qPrintable(m_fixture.center().errorString()));
    // Files lost between the run: the update fetches them as ranges of the
    // version's pack, apart from one another.
    for (const char* lost : {"data/a1.bin", "data/a4.bin", "data/a6.bin"})
        QVERIFY(QFile::remove(m_fixture.installDir() + "/" + lost));
    const int before = server.requests().size();
    run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("Version 2: "), run.out.constData());
    QCOMPARE(m_fixture.differences("v2"), QString());

    // Every range asked, and what each answer held: the bytes sent are
    // those of the part's Content-Range, and no range came twice.
    int multiRange = 0;
    QMap<QString, int> delivered; // "pack first-last" -> times sent
    for (const SinglePartRangeServer::Request& request : server.requests().mid(before)) {
        if (!request.path.endsWith(".ozpc") || request.method != "GET")
            continue;
        QVERIFY2(request.status == 206 || (request.status == 200 && request.range.isEmpty()),
                 qPrintable(QString("%1 %2 for %3").arg(request.status).arg(request.path, request.range)));
        QList<QPair<qint64, qint64>> ranges;
        for (const QByteArray& piece : request.range.mid(6).split(',')) {
            if (!piece.isEmpty())
                ranges.append({piece.split('-').value(0).toLongLong(), piece.split('-').value(1).toLongLong()});
        }
        if (ranges.size() > 1) {
            ++multiRange;
            if (mode == SinglePartRangeServer::FirstOnly)
                ranges = ranges.mid(0, 1);
            else
                ranges = {{ranges.first().first, ranges.last().second}};
        }
        qint64 held = 0;
        for (const auto& range : ranges) {
            held += range.second - range.first + 1;
            ++delivered[QString("%1 %2-%3").arg(request.path).arg(range.first).arg(range.second)];
        }
        if (!ranges.isEmpty())
            QCOMPARE(request.sent, held);
    }
    QVERIFY2(multiRange > 0, "no request asked for several ranges");
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + " sent twice"));
}

void tst_UpdateEndToEnd::lighttpdServesTheCenter_data()
{
    QTest::addColumn<int>("count");          // files in the pack; every other one is lost
    QTest::addColumn<QString>("askedAgain"); // in the log; empty: nothing asked again
    QTest::newRow("6 ranges") << 12 << QString();
    QTest::newRow("15 ranges: ten answered, then five")
        << 30 << "held 10 of the 15 ranges asked: the other 5 are asked again";
}

// lighttpd as Debian ships it, beside nginx: it merges ranges of a
// multi-range request that lie near each other into one part, the bytes
// between them included, and answers only the first ten ranges of a
// request. An install, then a repair that fetches small files lost between
// others kept, end byte-identical, each byte fetched counted once.
void tst_UpdateEndToEnd::lighttpdServesTheCenter()
{
    QFETCH(int, count);
    QFETCH(QString, askedAgain);
    LighttpdServer server(m_fixture.center().server().rootDir());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QUrl center = server.url(m_fixture.center().caseName() + "/");
    QTemporaryDir game;
    QMap<QString, QByteArray> files;
    // Small files, and between every other pair of them a larger one.
    for (int i = 0; i < count; ++i) {
        const QString name = QString("data/f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        files.insert(name, noise(i % 4 == 0 ? 4000 : 40, quint32(700 + i)));
        QVERIFY(writeFile(game.filePath("v1/" + name), files.value(name)));
    }
    QVERIFY2(m_fixture.center().publish({game.filePath("v1")}, {"--final", "1"}, center),
             qPrintable(m_fixture.center().errorString()));
    const QString log = game.filePath("run.log");
    const QStringList arguments{"--center", center.toString(), "--log", log};
    UpdateHostFixture::Run run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.snapshot(), files);

    // Every small file between two others lost: each range asked lies a
    // small file away from the next, or a larger one.
    for (int i = 1; i < count; i += 2)
        QVERIFY(QFile::remove(m_fixture.installDir() + QString("/data/f%1.bin").arg(i, 2, 10, QLatin1Char('0'))));
    QVERIFY(QFile::remove(log));
    run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.snapshot(), files);
    const QByteArray logged = readFile(log);
    QVERIFY2(logged.contains(" of the ranges asked"), "lighttpd merged no ranges");
    QVERIFY2(!logged.contains("Using multiple single ranges request instead"), "one request for the ranges");
    if (askedAgain.isEmpty())
        QVERIFY2(!logged.contains(" are asked again"), "every range in one answer");
    else
        QVERIFY2(logged.contains(askedAgain.toUtf8()), logged.constData());
    // The last progress line: as many bytes fetched as the repair needs.
    QByteArray last;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.contains(" fetched"))
            last = line;
    }
    const QList<QByteArray> sizes = last.mid(last.indexOf("%") + 1, last.indexOf(" fetched") - last.indexOf("%") - 1)
                                        .split('/');
    QVERIFY2(last.startsWith("100 %") && sizes.size() == 2 && sizes.first().trimmed() == sizes.last().trimmed(),
             run.out.constData());
}

// varnish as Debian ships it, in front of the center's nginx: it serves one
// byte range a request and answers a request for several with 416. A game
// installed through it, ten of its files lost since, is repaired
// byte-identical, the ranges of the pack asked one a request.
void tst_UpdateEndToEnd::varnishServesTheCenter()
{
    VarnishServer server(m_fixture.center().server().port());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QUrl center = server.url(m_fixture.center().caseName() + "/");
    QTemporaryDir game;
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 20; ++i) {
        const QString name = QString("data/f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        files.insert(name, noise(i % 3 == 0 ? 5000 : 300, quint32(900 + i)));
        QVERIFY(writeFile(game.filePath("v1/" + name), files.value(name)));
    }
    QVERIFY2(m_fixture.center().publish({game.filePath("v1")}, {"--final", "1"}, center),
             qPrintable(m_fixture.center().errorString()));
    const QString log = game.filePath("run.log");
    const QStringList arguments{"--center", center.toString(), "--log", log};
    UpdateHostFixture::Run run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.snapshot(), files);

    // Every other file lost: ten ranges of the pack, apart from one another.
    for (int i = 1; i < 20; i += 2)
        QVERIFY(QFile::remove(m_fixture.installDir() + QString("/data/f%1.bin").arg(i, 2, 10, QLatin1Char('0'))));
    QVERIFY(QFile::remove(log));
    run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.snapshot(), files);
    const QByteArray logged = readFile(log);
    QVERIFY2(logged.count("answered 416 to a request of 10 ranges: they are asked one a request") == 1,
             logged.constData());
}

void tst_UpdateEndToEnd::oneRangeARequestCountsEveryRange_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("minimumLines"); // with bytes fetched, the summary's included
    QTest::newRow("at full speed, between two progress ticks") << "single-range" << 1;
    QTest::newRow("rate-limited, over several progress lines") << "slow-single-range" << 3;
}

// A server that answers several ranges with the whole file (nginx's
// max_ranges 1): the ranges are asked one a request, and every range's
// bytes count, in the progress lines and in the summary.
void tst_UpdateEndToEnd::oneRangeARequestCountsEveryRange()
{
    QFETCH(QString, location);
    QFETCH(int, minimumLines);
    const QUrl center = m_fixture.center().server().url(location + "/" + m_fixture.center().caseName() + "/");
    const QStringList arguments{"--center", center.toString()};
    QVERIFY2(m_fixture.center().publish({m_fixture.gamePath("v1")}, {"--final", "1"}, center),
             qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Files lost since: a repair fetches them as ranges of the pack, apart
    // from one another.
    for (const char* lost : {"data/a1.bin", "data/a4.bin", "data/a6.bin"})
        QVERIFY(QFile::remove(m_fixture.installDir() + "/" + lost));
    const int before = m_fixture.center().server().requests().size();
    run = m_fixture.run(arguments, false, QString(), {}, {"BV_FORCE_UPDATE=1"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());

    // The ranges nginx answered one a request, each counted once.
    QSet<QString> ranges;
    qint64 rangeBytes = 0;
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(before)) {
        if (!request.uri.endsWith(".ozpc") || request.status != 206 || ranges.contains(request.range))
            continue;
        ranges.insert(request.range);
        const QStringList bounds = request.range.mid(6).split('-');
        rangeBytes += bounds.value(1).toLongLong() - bounds.value(0).toLongLong() + 1;
    }
    QCOMPARE(ranges.size(), 3);
    const QString all = bvo::DataSize::fromBytes(quint64(rangeBytes)).toUserFriendlyString(-1);
    QByteArray last;
    int lines = 0;
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.contains(" fetched"))
            continue;
        QVERIFY2(line.contains("/ " + all.toUtf8() + " fetched"), run.out.constData());
        last = line;
        ++lines;
    }
    QVERIFY2(last.startsWith("100 %  " + all.toUtf8() + " / "), run.out.constData());
    QVERIFY2(lines >= minimumLines, run.out.constData());
}

// --check on an old installation: exit code 10, not one byte changed.
void tst_UpdateEndToEnd::checkChangesNothing()
{
    installFirstVersion();
    QVERIFY(m_fixture.publish(3));
    const QMap<QString, QByteArray> before = m_fixture.snapshot();
    const QByteArray tree = readFile(m_fixture.installDir() + "/.osmero/project_tree");
    const UpdateHostFixture::Run run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 10);
    QVERIFY2(run.out.endsWith("\nUpdate available: version 3 (installed: 1)\n"), run.out.constData());
    QCOMPARE(m_fixture.snapshot(), before);
    QCOMPARE(readFile(m_fixture.installDir() + "/.osmero/project_tree"), tree);
}

void tst_UpdateEndToEnd::repairSaysSo_data()
{
    QTest::addColumn<QStringList>("lost");   // files of the game removed since its installation
    QTest::addColumn<QByteArray>("damaged"); // a file cut short; empty: none
    QTest::newRow("files missing") << QStringList{"data/a1.bin", "data/a4.bin"} << QByteArray();
    QTest::newRow("a file cut short") << QStringList() << QByteArray("data/a2.bin");
}

// The installed version's files lost or damaged: --check says so, and the
// run that brings them back says that it repaired the version.
void tst_UpdateEndToEnd::repairSaysSo()
{
    QFETCH(QStringList, lost);
    QFETCH(QByteArray, damaged);
    installFirstVersion();
    for (const QString& file : lost)
        QVERIFY(QFile::remove(m_fixture.installDir() + "/" + file));
    if (!damaged.isEmpty()) {
        const QString path = m_fixture.installDir() + "/" + QString::fromLatin1(damaged);
        QByteArray bytes = readFile(path);
        QVERIFY(bytes.size() > 1);
        QVERIFY(writeFile(path, bytes.left(bytes.size() / 2)));
    }
    UpdateHostFixture::Run run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 10);
    QCOMPARE(UpdateHostFixture::lastLine(run.out),
             QString("Update needed: version 1 (installed: 1, files missing or damaged)"));
    run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString last = UpdateHostFixture::lastLine(run.out);
    QVERIFY2(QRegularExpression("^Version 1 repaired: \\d+ added, \\d+ modified, 0 removed$").match(last).hasMatch(),
             qPrintable(last));
    QVERIFY2(!last.contains(" 0 added, 0 modified"), qPrintable(last));
    QCOMPARE(m_fixture.differences("v1"), QString());
    run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(UpdateHostFixture::lastLine(run.out), QString("Up to date: version 1"));
}

// A center offering final versions 1 to 3: each run brings the game to the
// next one and, while a newer one is offered, its last line names the
// newest and says how to go on; --check is as it was.
void tst_UpdateEndToEnd::oneFinalVersionARun()
{
    QVERIFY2(m_fixture.publish(3, false, {"--final", "1", "--final", "2"}),
             qPrintable(m_fixture.center().errorString()));
    for (int version = 1; version <= 3; ++version) {
        const QString reached = QString("Version %1: ").arg(version);
        const UpdateHostFixture::Run run = m_fixture.run();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(m_fixture.differences(QString("v%1").arg(version)), QString());
        const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        if (version == 3) {
            QVERIFY2(lines.last().startsWith(reached), run.out.constData());
            QVERIFY2(!run.out.contains("offered"), run.out.constData());
            break;
        }
        QCOMPARE(lines.last(), QString("version 3 is offered: run osmero-update again to go on"));
        QVERIFY2(lines.at(lines.size() - 2).startsWith(reached), run.out.constData());
        const UpdateHostFixture::Run check = m_fixture.run({"--check"});
        QCOMPARE(check.exitCode, 10);
        QCOMPARE(UpdateHostFixture::lastLine(check.out),
                 QString("Update available: version %1 (installed: %2)").arg(version + 1).arg(version));
    }
}

void tst_UpdateEndToEnd::movedCenter_data()
{
    QTest::addColumn<int>("installed"); // from the first center
    QTest::addColumn<int>("offered");   // the new center's versions: 1 up to this one
    QTest::addColumn<int>("checkExit");
    QTest::addColumn<QString>("checkLine"); // the last line of --check
    QTest::addColumn<int>("runExit");
    QTest::addColumn<QString>("runLine"); // the last line of the run
    QTest::addColumn<QString>("then");    // the version installed afterwards
    const QString unoffered = "Error 1024: The update center {center} offers neither version 3 nor a later one: "
                              "its newest final version is 2";
    QTest::newRow("lists only older versions")
        << 3 << 2 << 1 << unoffered << 1 << unoffered << "v3";
    QTest::newRow("lists the installed version")
        << 3 << 3 << 10 << "Update needed: version 3 checked against the new update center" << 0
        << "Up to date: version 3, checked against the new update center" << "v3";
    QTest::newRow("lists a later version")
        << 2 << 3 << 10 << "Update available: version 3 (installed: 2)" << 0 << "Version 3: 1 added, 1 modified, 0 removed"
        << "v3";
}

// The game installed from one center, then run against another URL: the
// check and the run say what the new center means for the installed
// version; one that offers neither it nor a later one changes nothing.
void tst_UpdateEndToEnd::movedCenter()
{
    QFETCH(int, installed);
    QFETCH(int, offered);
    QFETCH(int, checkExit);
    QFETCH(QString, checkLine);
    QFETCH(int, runExit);
    QFETCH(QString, runLine);
    QFETCH(QString, then);
    QVERIFY2(m_fixture.publish(installed), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // The same place on disk, served at a new URL, with other versions.
    const QUrl moved = m_fixture.center().server().url("moved/" + m_fixture.center().caseName() + "/");
    QVERIFY(QDir(m_fixture.center().centerDir()).removeRecursively());
    QStringList versions;
    for (int v = 1; v <= offered; ++v)
        versions << m_fixture.gamePath(QString("v%1").arg(v));
    QVERIFY2(m_fixture.center().publish(versions, {"--final", QString::number(offered)}, moved),
             qPrintable(m_fixture.center().errorString()));
    const QStringList arguments{"--center", moved.toString()};
    const auto lastLine = [](const UpdateHostFixture::Run& run) {
        return UpdateHostFixture::lastLine(run.exitCode == 0 || run.exitCode == 10 ? run.out : run.err);
    };
    checkLine.replace("{center}", moved.toString());
    runLine.replace("{center}", moved.toString());

    const QMap<QString, QByteArray> before = installedState();
    run = m_fixture.run(QStringList{"--check"} + arguments);
    QCOMPARE(run.exitCode, checkExit);
    QCOMPARE(lastLine(run), checkLine);
    QCOMPARE(installedState(), before);

    const int requests = m_fixture.center().server().requests().size();
    run = m_fixture.run(arguments);
    QCOMPARE(run.exitCode, runExit);
    QCOMPARE(lastLine(run), runLine);
    QCOMPARE(m_fixture.differences(then), QString());
    if (runExit != 0) {
        QCOMPARE(installedState(), before);
        for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requests))
            QVERIFY2(!request.uri.endsWith(".ozpc"), qPrintable(request.uri));
        return;
    }
    // The new center is the game's own now.
    run = m_fixture.run(QStringList{"--check"} + arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lastLine(run), QString("Up to date: version %1").arg(then.mid(1)));
}

void tst_UpdateEndToEnd::rolledBackCenter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--check") << QStringList{"--check"};
    QTest::newRow("a run") << QStringList();
}

// The game's own center, at its address, rolled back to versions older
// than the installed one: the game is up to date as it is, exit code 0,
// and a line after "Up to date" says what the center offers; nothing
// changes.
void tst_UpdateEndToEnd::rolledBackCenter()
{
    QFETCH(QStringList, arguments);
    QVERIFY2(m_fixture.publish(3), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QDir(m_fixture.center().centerDir()).removeRecursively());
    QVERIFY2(m_fixture.publish(2), qPrintable(m_fixture.center().errorString()));

    const QMap<QString, QByteArray> before = installedState();
    const int requests = m_fixture.center().server().requests().size();
    run = m_fixture.run(arguments);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    const QByteArray said = "Up to date: version 3\nThe update center " + m_fixture.centerUrl().toEncoded()
                            + " offers neither version 3 nor a later one: its newest final version is 2\n";
    QVERIFY2(run.out.endsWith(said), run.out.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(installedState(), before);
    QCOMPARE(m_fixture.differences("v3"), QString());
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requests))
        QVERIFY2(!request.uri.endsWith(".ozpc"), qPrintable(request.uri));
}

// A rate-limited install in a pipe: a progress line per tenth passed, in
// rising order, the last at 100 % with every byte in, then the result.
void tst_UpdateEndToEnd::progressEndsAtHundred()
{
    QVERIFY(m_fixture.publish(1, true));
    const UpdateHostFixture::Run run = m_fixture.run({}, true);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QList<int> percents;
    QByteArray last;
    for (const QByteArray& line : run.out.split('\n')) {
        const int percent = percentOf(line);
        if (percent < 0)
            continue;
        QVERIFY2(percents.isEmpty() || percent > percents.last(), run.out.constData());
        percents << percent;
        last = line;
    }
    QVERIFY2(percents.size() >= 3, run.out.constData());
    QVERIFY2(QRegularExpression("^100 %  (\\S+ \\S+) / \\1 fetched  \\S+ \\S+/s average$").match(QString::fromUtf8(last)).hasMatch(),
             last.constData());
    QVERIFY2(run.out.endsWith(last + "\nVersion 1: 12 added, 0 modified, 0 removed\n"), run.out.constData());
}

// Another run holds the project's lock: the run says it waits for it, and
// goes on once it is released.
void tst_UpdateEndToEnd::waitsForAnotherRun()
{
    QVERIFY(m_fixture.publish(1));
    const QString lockPath = m_fixture.projectCacheDir() + "/update_in_progress_lock";
    QVERIFY(QDir().mkpath(m_fixture.projectCacheDir()));
    bvo::QtLockedFile other(lockPath);
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(other.lock(bvo::QtLockedFile::WriteLock, false));
    bool waited = false;
    const UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), [&](QProcess&, const QByteArray& line) {
        if (line.startsWith("Waiting for another run")) {
            waited = true;
            // What the other run leaves when it ends.
            QFile::remove(lockPath);
            other.close();
        }
    });
    QVERIFY2(waited, run.out.constData());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains(QString("Updating\nWaiting for another run to finish with %1 (it holds %2)\n")
                                  .arg(m_fixture.projectName(), lockPath)
                                  .toUtf8()),
             run.out.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

// The check script a center publishes comes with the installation and from
// then on tells --check whether the game needs an update, here when the
// game asked for a repair.
void tst_UpdateEndToEnd::publishedCheckScriptDecides()
{
    QTemporaryDir scripts;
    const QString check = scripts.filePath("check.js");
    QVERIFY(writeFile(check, "FORCE_UPDATE = new File(api.env('PROJECT_DIR') + '/repair.request').exists;\n"));
    QVERIFY2(m_fixture.publish(1, false, {"--script", "1:check=" + check}),
             qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readFile(m_fixture.installDir() + "/.osmero/script/check"), readFile(check));

    run = m_fixture.run({"--check"});
    QVERIFY2(run.exitCode == 0, run.out.constData());
    QVERIFY2(run.out.endsWith("\nUp to date: version 1\n"), run.out.constData());

    QVERIFY(writeFile(m_fixture.installDir() + "/repair.request", ""));
    run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 10);
    QVERIFY2(run.out.endsWith("\nUpdate needed: version 1 (installed: 1)\n"), run.out.constData());
}

// The packs of the update are gone from the server: error 36, the game as
// it was.
void tst_UpdateEndToEnd::missingPackIsADownloadError()
{
    installFirstVersion();
    QVERIFY(m_fixture.publish(2));
    for (const QString& pack : m_fixture.packFiles())
        QVERIFY(QFile::remove(pack));
    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Error 36: "), run.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
    // Each failed reply says so once: Qt complains on the console when an
    // error is set twice.
    QVERIFY2(!run.err.contains("Internal problem") && !run.out.contains("Internal problem"), run.err.constData());
}

void tst_UpdateEndToEnd::linkedDataDirectory_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("inward");
    for (const bool asRoot : {false, true}) {
        const QStringList environment = asRoot ? ThroughService : QStringList();
        const char* suffix = asRoot ? " through osmero-service" : "";
        QTest::addRow("leads out of the game%s", suffix) << environment << false;
        QTest::addRow("stays in the game%s", suffix) << environment << true;
    }
}

// "data" made a link to a folder elsewhere: the update refuses every file
// through it while it plans, names the link once, and leaves that folder
// and the game as they were, without asking for a pack. A link that stays
// in the game works: the scan finds the files through it, and only what v2
// changes is fetched.
void tst_UpdateEndToEnd::linkedDataDirectory()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, inward);
    if (serviceCannotStart(environment))
        QSKIP(NeedsRoot);
    QVERIFY(m_fixture.publish(1));
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString data = m_fixture.installDir() + "/data";
    const QTemporaryDir elsewhere;
    const QString target = inward ? m_fixture.installDir() + "/real_data" : elsewhere.filePath("data");
    QVERIFY(QDir().rename(data, target));
    QVERIFY(QFile::link(QDir(m_fixture.installDir()).relativeFilePath(target), data));
    const QMap<QString, QByteArray> before = m_fixture.snapshot(target);
    const QMap<QString, QByteArray> game = installedState();

    QVERIFY(m_fixture.publish(2));
    const int requestsBefore = m_fixture.center().server().requests().size();
    run = m_fixture.run({}, false, QString(), {}, environment);
    if (inward) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.contains("Version 2: 1 added, 2 modified, 1 removed\n"), run.out.constData());
        QVERIFY(QFile::remove(data) && QDir().rename(target, data));
        QCOMPARE(m_fixture.differences("v2"), QString());
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(m_fixture.snapshot(target), before);
    QVERIFY(QFileInfo(data).isSymLink());
    QCOMPARE(installedState(), game);
    const QList<NginxServer::Request> requests = m_fixture.center().server().requests().mid(requestsBefore);
    QVERIFY2(!requests.isEmpty(), "the run never asked the center");
    for (const NginxServer::Request& request : requests)
        QVERIFY2(!request.uri.endsWith(".ozpc"), qPrintable(request.uri));
    QVERIFY2(run.err.contains("Error 146: Refusing the file path \"data/"), run.err.constData());
    const QByteArray link = "the symbolic link \"" + data.toUtf8() + "\" leads outside";
    QVERIFY2(run.err.count(link) == 1, run.err.constData());
}

void tst_UpdateEndToEnd::fileInPlaceOfADirectory_data()
{
    addServiceRows();
}

// "data" made a file: no file can go below it, which the update finds
// while it plans, before it asks for a pack or changes the game.
void tst_UpdateEndToEnd::fileInPlaceOfADirectory()
{
    QFETCH(QStringList, environment);
    if (serviceCannotStart(environment))
        QSKIP(NeedsRoot);
    QVERIFY(m_fixture.publish(1));
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString data = m_fixture.installDir() + "/data";
    QVERIFY(QDir(data).removeRecursively());
    QVERIFY(writeFile(data, "not a directory"));
    const QMap<QString, QByteArray> game = installedState();

    QVERIFY(m_fixture.publish(2));
    const int requestsBefore = m_fixture.center().server().requests().size();
    run = m_fixture.run({}, false, QString(), {}, environment);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(installedState(), game);
    for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(requestsBefore))
        QVERIFY2(!request.uri.endsWith(".ozpc"), qPrintable(request.uri));
    QVERIFY2(run.err.contains("Error 146: Refusing the file path \"data/"), run.err.constData());
    const QByteArray inTheWay = "the file \"" + data.toUtf8() + "\", which is not the game's, stands where the new "
                                "version has a folder; move it out of the game folder, then update again";
    QVERIFY2(run.err.count(inTheWay) == 1, run.err.constData());
}

void tst_UpdateEndToEnd::fileOfAnotherSizeIsReplacedUnread_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("playersGame"); // the game given to "nobody" before root's run
    const QList<QPair<const char*, QString>> files{{"a file the update keeps", "data/a0.bin"},
                                                   {"a file the update rewrites", "readme.txt"},
                                                   {"a file a delta patches", "data/c.bin"}};
    for (const auto& file : files) {
        QTest::addRow("%s, the player's own run", file.first) << file.second << QStringList() << false;
        QTest::addRow("%s, root's run through osmero-service on the player's game", file.first)
            << file.second << ThroughService << true;
    }
}

// A sparse file of 1 TiB where a small file of version 1 stands: its size
// alone tells it is not the tree's file, so the update never reads it
// (hashing it would take some forty minutes; the run is given ten
// seconds) and puts the published file in its place, whole, never a delta applied
// to it. Root's run keeps the game its owner's.
void tst_UpdateEndToEnd::fileOfAnotherSizeIsReplacedUnread()
{
    QFETCH(QString, file);
    QFETCH(QStringList, environment);
    QFETCH(bool, playersGame);
    if (serviceCannotStart(environment))
        QSKIP(NeedsRoot);
    installFirstVersion();
    QVERIFY(m_fixture.publish(2));
    const QString path = m_fixture.installDir() + "/" + file;
    QVERIFY(QFile::remove(path) && writeFile(path, QByteArray()));
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), qint64(1) << 40), 0);
    if (playersGame)
        QVERIFY(giveTree(m_fixture.installDir(), Nobody));

    constexpr int RunMs = 10000;
    const UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment, RunMs);
    QVERIFY2(run.exitCode == 0, run.exitCode < 0 ? "did not end within ten seconds" : run.err.constData());
    QVERIFY2(run.out.contains("Version 2: "), run.out.constData());
    QCOMPARE(m_fixture.differences("v2"), QString());
    struct stat placed;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &placed), 0);
    if (playersGame)
        QCOMPARE(placed.st_uid, Nobody);
}

void tst_UpdateEndToEnd::rootInstallBesideTheGame_data()
{
    QTest::addColumn<QString>("onDisk"); // of readme.txt
    QTest::addColumn<bool>("installed");
    QTest::newRow("a file the tree names beside the game") << "../notes.txt" << true;
    // "shared" leads to a sibling the tree does not name: the service acts on
    // the named entry itself, never on the rest of the parent directory.
    QTest::newRow("through a named entry to another sibling") << "../shared/notes.txt" << false;
}

// Installed as root, the file that v1 keeps beside the game directory goes
// through osmero-service, which may act on exactly the entries beside the
// game that the trees name.
void tst_UpdateEndToEnd::rootInstallBesideTheGame()
{
    QFETCH(QString, onDisk);
    QFETCH(bool, installed);
    if (serviceCannotStart(ThroughService))
        QSKIP(NeedsRoot);
    const QString parent = QFileInfo(m_fixture.installDir()).absolutePath();
    QVERIFY(QDir(parent).mkpath("other"));
    QFile::remove(parent + "/shared");
    QVERIFY(QFile::link("other", parent + "/shared"));
    QVERIFY2(m_fixture.publish(1, false, {"--path-on-disk", "readme.txt=" + onDisk}),
             qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, ThroughService);
    const QString beside = QDir::cleanPath(m_fixture.installDir() + "/" + onDisk);
    if (installed) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(readFile(beside), QByteArray("version one\n"));
        QVERIFY(!QFileInfo::exists(m_fixture.installDir() + "/readme.txt"));
    } else {
        QCOMPARE(run.exitCode, 1);
        // Refused by the service, which was given the entry and not its parent.
        QVERIFY2(run.err.contains("\"" + beside.toUtf8() + "\" lies outside"), run.err.constData());
        QVERIFY2(run.err.contains(", \"" + parent.toUtf8() + "/shared\"\n"), run.err.constData());
        QVERIFY2(!run.err.contains("\"" + parent.toUtf8() + "\""), run.err.constData());
        QVERIFY(!QFileInfo::exists(beside));
    }
    QCOMPARE(QDir(parent + "/other").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(QFileInfo(parent + "/shared").isSymLink());
}

void tst_UpdateEndToEnd::rootRemovesWhatTheCenterKeptBeside_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("an update to a version without it") << false;
    QTest::newRow("an uninstallation") << true;
}

// Version 1 keeps maps/m1.map beside the game, version 2 drops it: root's
// run through osmero-service removes it, since the center's tree of the
// installed version names it there, not the game's record alone.
void tst_UpdateEndToEnd::rootRemovesWhatTheCenterKeptBeside()
{
    QFETCH(bool, uninstall);
    if (serviceCannotStart(ThroughService))
        QSKIP(NeedsRoot);
    const QString beside = QFileInfo(m_fixture.installDir()).absolutePath() + "/m1.map";
    QFile::remove(beside);
    const QStringList arguments{"--path-on-disk", "maps/m1.map=../m1.map"};
    QVERIFY2(m_fixture.publish(1, false, arguments), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, ThroughService);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QFileInfo::exists(beside));
    QVERIFY2(m_fixture.publish(2, false, arguments), qPrintable(m_fixture.center().errorString()));
    run = m_fixture.run({}, false, QString(), {},
                        uninstall ? ThroughService + QStringList{"BV_UNINSTALL=1"} : ThroughService);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(!QFileInfo::exists(beside));
    QCOMPARE(QFileInfo::exists(m_fixture.installDir()), !uninstall);
}

void tst_UpdateEndToEnd::killedRunIsResumed_data()
{
    QTest::addColumn<int>("percent");
    for (int p : {10, 30, 50, 70, 90})
        QTest::newRow(qPrintable(QString("%1 %").arg(p))) << p;
}

// kill -9 of the host as the bytes it has fetched pass a mark, during a
// rate-limited install (bytes rather than the progress line: the engine's
// last report before the end may lie below 90 %): the next run ends with
// the game byte for byte.
void tst_UpdateEndToEnd::killedRunIsResumed()
{
    QFETCH(int, percent);
    QVERIFY(m_fixture.publish(1, true));
    qint64 total = 0;
    for (const QByteArray& bytes : m_fixture.snapshot(m_fixture.gamePath("v1")))
        total += bytes.size();

    QProcess* host = nullptr; // while the run lasts
    qint64 fetchedAtKill = -1;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const qint64 fetched = fetchedBytes();
        if (fetchedAtKill < 0 && fetched * 100 >= total * percent) {
            fetchedAtKill = fetched;
            host->kill();
        }
    });
    const UpdateHostFixture::Run killed =
        m_fixture.run({}, true, QString(), [&](QProcess& process, const QByteArray&) {
            if (!host) {
                host = &process;
                watch.start(20);
            }
        });
    watch.stop();
    QVERIFY2(fetchedAtKill >= 0, killed.out.constData());
    QVERIFY2(fetchedAtKill < total, "killed only once every byte was in");
    QCOMPARE(killed.exitCode, -1);

    const UpdateHostFixture::Run resumed = m_fixture.run({}, true);
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

void tst_UpdateEndToEnd::signalStopsTheRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// SIGINT or SIGTERM stops the engine: exit code 130 after it unwound, and
// the next run completes the game.
void tst_UpdateEndToEnd::signalStopsTheRun()
{
    QFETCH(int, signal);
    QVERIFY(m_fixture.publish(1, true));
    bool sent = false;
    const UpdateHostFixture::Run stopped =
        m_fixture.run({}, true, QString(), [&](QProcess& host, const QByteArray& line) {
            if (!sent && percentOf(line) >= 20) {
                sent = true;
                ::kill(pid_t(host.processId()), signal);
            }
        });
    QVERIFY2(sent, stopped.out.constData());
    QCOMPARE(stopped.exitCode, 130);
    QVERIFY2(stopped.out.contains("Interrupted\n"), stopped.out.constData());

    const UpdateHostFixture::Run resumed = m_fixture.run({}, true);
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

void tst_UpdateEndToEnd::loopingScriptIsStopped_data()
{
    signalStopsTheRun_data();
}

// A pre-update script that loops for ever does not keep SIGINT or SIGTERM
// from stopping the run: exit code 130 within seconds; once the script no
// longer loops, the next run completes the game.
void tst_UpdateEndToEnd::loopingScriptIsStopped()
{
    QFETCH(int, signal);
    QTemporaryDir work;
    const QString hold = work.filePath("hold");
    const QString script = work.filePath("preupdate.js");
    const QString log = work.filePath("update.log");
    QVERIFY(writeFile(hold, ""));
    QVERIFY(writeFile(script, "if (new File('" + hold.toUtf8() + "').exists) { while (true) {} }\n"));
    QVERIFY2(m_fixture.publish(1, false, {"--script", "1:preupdate=" + script}),
             qPrintable(m_fixture.center().errorString()));

    QProcess* host = nullptr; // while the run lasts
    QElapsedTimer sinceSignal;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!sinceSignal.isValid() && readFile(log).contains("Running script preupdate")) {
            sinceSignal.start();
            ::kill(pid_t(host->processId()), signal);
        }
    });
    const UpdateHostFixture::Run stopped =
        m_fixture.run({"--log", log}, false, QString(), [&](QProcess& process, const QByteArray&) {
            if (!host) {
                host = &process;
                watch.start(20);
            }
        });
    watch.stop();
    QVERIFY2(sinceSignal.isValid(), stopped.out.constData());
    QVERIFY2(sinceSignal.elapsed() < 15000, qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(stopped.exitCode, 130);
    QVERIFY2(stopped.out.contains("Interrupted\n"), stopped.out.constData());
    QVERIFY(readFile(log).contains("Script aborted"));

    QVERIFY(QFile::remove(hold));
    const UpdateHostFixture::Run resumed = m_fixture.run();
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

void tst_UpdateEndToEnd::loopingCheckScriptIsStopped_data()
{
    signalStopsTheRun_data();
}

// The check script that came with the game loops for ever when an up-to-date
// game is checked: SIGINT or SIGTERM still stops the run within seconds,
// with exit code 130 and the game as it was; once the script no longer
// loops, the next run finds the game up to date.
void tst_UpdateEndToEnd::loopingCheckScriptIsStopped()
{
    QFETCH(int, signal);
    QTemporaryDir work;
    const QString hold = work.filePath("hold");
    const QString script = work.filePath("check.js");
    const QString log = work.filePath("update.log");
    QVERIFY(writeFile(script, "if (new File('" + hold.toUtf8() + "').exists) { while (true) {} }\n"));
    QVERIFY2(m_fixture.publish(1, false, {"--script", "1:check=" + script}),
             qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(writeFile(hold, ""));
    const QMap<QString, QByteArray> before = installedState();

    QProcess* host = nullptr; // while the run lasts
    QElapsedTimer sinceSignal;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!sinceSignal.isValid() && readFile(log).contains("Running check script")) {
            // Well into the loop.
            QThread::msleep(300);
            sinceSignal.start();
            ::kill(pid_t(host->processId()), signal);
        }
    });
    run = m_fixture.run({"--log", log}, false, QString(), [&](QProcess& process, const QByteArray&) {
        if (!host) {
            host = &process;
            watch.start(20);
        }
    });
    watch.stop();
    QVERIFY2(sinceSignal.isValid(), run.out.constData());
    QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.out.contains("Interrupted\n"), run.out.constData());
    QVERIFY(readFile(log).contains("Script aborted"));
    QVERIFY2(!run.out.contains("Updating\n"), run.out.constData());
    QCOMPARE(installedState(), before);

    QVERIFY(QFile::remove(hold));
    run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("Up to date: version 1\n"), run.out.constData());
}

// SIGTERM while the run waits for another run's lock: exit code 130 within
// a second or so, the game and the other run's lock as they were; once the
// other run is over, the next run updates.
void tst_UpdateEndToEnd::waitForAnotherRunIsStopped()
{
    installFirstVersion();
    QVERIFY(m_fixture.publish(2));
    const QString lockPath = m_fixture.projectCacheDir() + "/update_in_progress_lock";
    bvo::QtLockedFile other(lockPath);
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(other.lock(bvo::QtLockedFile::WriteLock, false));
    const QMap<QString, QByteArray> before = installedState();
    QElapsedTimer sinceSignal;
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), [&](QProcess& host, const QByteArray& line) {
        if (!sinceSignal.isValid() && line.startsWith("Waiting for another run")) {
            sinceSignal.start();
            ::kill(pid_t(host.processId()), SIGTERM);
        }
    });
    QVERIFY2(sinceSignal.isValid(), run.out.constData());
    QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.out.endsWith("Stopping\nInterrupted\n"), run.out.constData());
    QCOMPARE(installedState(), before);
    QVERIFY2(!QFileInfo::exists(m_fixture.installDir() + "/.osmero/update_in_progress"), "no marker of a run");
    QVERIFY2(QFileInfo::exists(lockPath) && other.isCurrent(), "the other run's lock file stays");
    bvo::QtLockedFile probe(lockPath);
    QVERIFY(probe.open(QIODevice::ReadWrite));
    QCOMPARE(int(probe.tryLock(bvo::QtLockedFile::WriteLock)), int(bvo::QtLockedFile::Busy));

    QFile::remove(lockPath);
    other.close();
    run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v2"), QString());
}

QTEST_GUILESS_MAIN(tst_UpdateEndToEnd)
#include "tst_UpdateEndToEnd.moc"
