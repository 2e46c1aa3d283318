/*
 * Runs PatchFileOperation on chains of binary deltas that lead from an installed file to a later
 * version of it. A fixture supplies the game folder and the caches, a pack writer makes the
 * deltas, and chain() puts each delta into a raw cache where the operation can find it. The tests
 * then look at the rebuilt file, the progress units, the shared statistics and the log. Failing
 * chains must leave neither a persistent cache entry nor a stray file.
 */
#include "update/PatchFileOperation.h"
#include "update/UpdateStatistics.h"
#include "update/tests/PackFixture.h"

#include <LogCapture.h>

#include <QtTest>

#include <sys/stat.h>

using namespace bvo::osmero;
using packfixture::md5;

namespace {

const QString Path = QStringLiteral("data/map.txt");

// Version `v` of the file: the same lines, a few rewritten per version.
QByteArray version(int v)
{
    // Version 2 passes 2, 102 and 398 as the lines to rewrite, version 3 passes 3, 103 and 397.
    // Neighbouring versions so share most of their text, yet each has a digest of its own.
    return packfixture::text(500, QStringLiteral("v%1").arg(v), {v, 100 + v, 400 - v});
}

} // namespace

class tst_PatchFileOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chainRebuildsTheLastVersion_data();
    void chainRebuildsTheLastVersion();
    void failuresLeaveNothingBehind_data();
    void failuresLeaveNothingBehind();
    void eachOperationHasItsOwnCache();

private:
    // The deltas from version 1 to `last`, each stored raw in a cache of
    // its own; version 1 installed.
    QList<OsmeroPack::Header> chain(int last);
    void cacheRaw(const OsmeroPack::Header& header, const QByteArray& bytes);

    std::unique_ptr<packfixture::UpdateFixture> m_update;
    std::unique_ptr<packfixture::PackWriter> m_pack;
    // QtTest uses one object for the whole run and this is not reset in init(), so a directory
    // name such as raw1 is not handed out twice, even when a test replaces the fixture.
    int m_rawCaches = 0;
};

void tst_PatchFileOperation::init()
{
    // Runs before each data row, not just once per test function, so a row that damages the
    // installed file does not affect the next.
    m_update.reset(new packfixture::UpdateFixture);
    m_pack.reset(new packfixture::PackWriter);
    QVERIFY(m_update->install({{Path, version(1)}}));
}

void tst_PatchFileOperation::cleanup()
{
    m_pack.reset();
    m_update.reset();
}

// Digest and size are taken from the bytes as stored, that is, the packed delta. A delta that is
// wrong in content therefore still matches its cache entry and gets as far as being applied.
void tst_PatchFileOperation::cacheRaw(const OsmeroPack::Header& header, const QByteArray& bytes)
{
    const QDir dir(m_update->path(QStringLiteral("raw%1").arg(++m_rawCaches)));
    QVERIFY(writeFile(dir.filePath(header.path), bytes));
    m_update->cache().createLazyCache(dir, {FileSignatureSized(header.path, md5(bytes), quint64(bytes.size()))});
}

// chain(4) gives three deltas, 1 to 2, 2 to 3 and 3 to 4, in the order in which they must be
// applied. Each is made with the version before it as its dictionary.
QList<OsmeroPack::Header> tst_PatchFileOperation::chain(int last)
{
    QList<OsmeroPack::Header> deltas;
    for (int v = 2; v <= last; ++v) {
        const OsmeroPack::Header header = m_pack->add(Path, version(v), version(v - 1));
        cacheRaw(header, m_pack->packed(header));
        deltas << header;
    }
    return deltas;
}

void tst_PatchFileOperation::chainRebuildsTheLastVersion_data()
{
    QTest::addColumn<int>("last");
    QTest::newRow("three deltas") << 4;
    QTest::newRow("one delta") << 2;
}

// Each delta applies to the result of the one before, the first to the
// installed file; the last result lands in a cache of the target version
// under its path and digest. Units grow by twice each applied delta.
void tst_PatchFileOperation::chainRebuildsTheLastVersion()
{
    QFETCH(int, last);
    const QList<OsmeroPack::Header> deltas = chain(last);
    UpdateStatistics* statistics = UpdateStatistics::instance();
    // The statistics are one shared instance that earlier tests have already added to, so only
    // differences from these values mean anything.
    const quint64 diffs = statistics->diffs.loadAcquire();
    const quint64 read = statistics->read.loadAcquire();

    PatchFileOperation operation(m_update->api(), deltas);
    QList<quint64> units;
    // A lambda connected without a context object is called directly, so `units` is complete as
    // soon as run() returns.
    connect(&operation, &UpdateOperation::progressed,
            [&units](UpdateOperation* op) { units << op->progress().currentUnits; });
    LogCapture log;
    operation.run();
    QVERIFY2(operation.success(), qPrintable(log.messages().join('\n')));

    const FileSignature result(Path, md5(version(last)));
    QCOMPARE(readFile(m_update->cache().absolutePath(result)), version(last));
    const QMultiHash<FileSignature, unsigned short> persistent = m_update->cache().persistentCachedFiles();
    // Just one entry: the intermediate versions do not stay in a persistent cache.
    QCOMPARE(persistent.size(), 1);
    QVERIFY(persistent.contains(result));
    QCOMPARE(log.count("applying diff", 0), deltas.size());

    // The last delta adds no units and no signal. With packed sizes 10, 20 and 30, the signals
    // report 20 and then 60, and the progress stays at 60. A single delta gives no signal and 0
    // units.
    QList<quint64> expected;
    quint64 applied = 0;
    quint64 deltaBytes = 0;
    for (int i = 0; i < deltas.size(); ++i) {
        deltaBytes += deltas.at(i).packedSize;
        if (i < deltas.size() - 1) {
            applied += 2 * quint64(deltas.at(i).packedSize);
            expected << applied;
        }
    }
    QCOMPARE(units, expected);
    QCOMPARE(operation.progress().currentUnits, applied);
    // The diff counter likewise leaves out the last delta. The bytes read are the packed sizes of
    // the whole chain plus the size of the final text; intermediate texts are not counted.
    QCOMPARE(statistics->diffs.loadAcquire() - diffs, quint64(deltas.size() - 1));
    QCOMPARE(statistics->read.loadAcquire() - read, deltaBytes + quint64(version(last).size()));
}

void tst_PatchFileOperation::failuresLeaveNothingBehind_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error"); // the update's, after "Can not read <installed file>: "; empty: none
    QTest::newRow("installed version missing") << "nodictionary" << "Cant open dict" << "";
    QTest::newRow("second delta not fetched") << "nodelta" << "Cant open diff file" << "";
    // A delta made against another base decodes to the wrong text without a
    // check; only the last step's digest check sees it.
    QTest::newRow("intermediate result wrong") << "wrongbase" << "Decoding failed" << "";
    QTest::newRow("output path leaves the cache") << "path" << "Can not create output file" << "";
    // Never waited on, never read outside the game.
    QTest::newRow("a FIFO at the installed version") << "fifo" << "Cant open dict" << "is a FIFO, not a regular file";
    QTest::newRow("a link leading out at the installed version")
        << "link" << "Cant open dict" << "the symbolic link";
}

void tst_PatchFileOperation::failuresLeaveNothingBehind()
{
    QFETCH(QString, problem);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    QList<OsmeroPack::Header> deltas;
    const QString installed = m_update->path("game/" + Path);
    if (problem == "nodictionary") {
        // A fresh fixture without install(), so there is no version 1 to start from. It has to be
        // replaced before chain(), which stores the deltas in the current fixture.
        m_update.reset(new packfixture::UpdateFixture);
        deltas = chain(3);
    } else if (problem == "nodelta") {
        deltas = chain(2);
        // Added to the pack but not passed to cacheRaw(), so the operation finds no file for the
        // second step.
        deltas << m_pack->add(Path, version(3), version(2));
    } else if (problem == "wrongbase") {
        deltas = chain(2);
        // Made against version 3 itself: all copies, which applied to
        // version 2 give version 2 back.
        OsmeroPack::Header wrong = m_pack->add(Path, version(3), version(3));
        // The header now claims version 2 as its base, so the chain looks unbroken: 1 to 2, 2 to
        // 3, 3 to 4. Step two really yields version 2 again, and step three then applies its delta
        // to the wrong text.
        wrong.dictionaryMd5 = md5(version(2));
        cacheRaw(wrong, m_pack->packed(wrong));
        deltas << wrong;
        const OsmeroPack::Header next = m_pack->add(Path, version(4), version(3));
        cacheRaw(next, m_pack->packed(next));
        deltas << next;
    } else if (problem == "path") {
        deltas = chain(3);
        // Changed only after chain() has stored the delta, so the raw file was still written under
        // the proper path.
        deltas.last().path = "../outside.txt";
    } else if (problem == "fifo") {
        deltas = chain(3);
        QVERIFY(QFile::remove(installed) && ::mkfifo(QFile::encodeName(installed).constData(), 0644) == 0);
    } else if (problem == "link") {
        // With identical content behind the link, following it would let the chain succeed. The
        // failure can only come from the link itself.
        deltas = chain(3);
        // The outside file is the version the first delta applies to.
        QVERIFY(writeFile(m_update->path("outside/map.txt"), version(1)));
        QVERIFY(QFile::remove(installed) && QFile::link(m_update->path("outside/map.txt"), installed));
    }
    const quint64 diffs = UpdateStatistics::instance()->diffs.loadAcquire();
    PatchFileOperation operation(m_update->api(), deltas);
    LogCapture log;
    QElapsedTimer time;
    time.start();
    operation.run();
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
    QVERIFY(time.elapsed() < 5000);
    QVERIFY(!operation.success());
    QVERIFY2(log.contains(reason, 5), qPrintable(log.messages().join('\n')));
    if (!error.isEmpty()) {
        const QString message = m_update->root().lastError().message();
        QVERIFY2(message.startsWith("Can not read " + installed + ": " + error), qPrintable(message));
    }
    // The log must show that the third step was reached, so the wrong text passed through step two
    // unnoticed.
    if (problem == "wrongbase")
        QVERIFY(log.contains(QStringLiteral("applying diff 3 / 3"), 0));
    QVERIFY(m_update->cache().persistentCachedFiles().isEmpty());
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
    // Nothing is counted for a failed chain, even in the wrong-base row, where two steps were done
    // before the failure.
    QCOMPARE(UpdateStatistics::instance()->diffs.loadAcquire(), diffs);
}

void tst_PatchFileOperation::eachOperationHasItsOwnCache()
{
    const QList<OsmeroPack::Header> deltas = chain(3);
    PatchFileOperation first(m_update->api(), deltas);
    PatchFileOperation second(m_update->api(), deltas);
    first.run();
    second.run();
    QVERIFY(first.success() && second.success());
    // Both results have the same path and digest, so they share one key. The multi-hash keeps
    // both, and the two different values show that they lie in separate caches.
    const QMultiHash<FileSignature, unsigned short> persistent = m_update->cache().persistentCachedFiles();
    QCOMPARE(persistent.size(), 2);
    QCOMPARE(QSet<unsigned short>(persistent.cbegin(), persistent.cend()).size(), 2);
}

QTEST_GUILESS_MAIN(tst_PatchFileOperation)
#include "tst_PatchFileOperation.moc"
