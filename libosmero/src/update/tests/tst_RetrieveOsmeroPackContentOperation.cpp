#include "update/RetrieveOsmeroPackContentOperation.h"
#include "update/tests/PackFixture.h"

#include <LogCapture.h>
#include <NginxServer.h>

#include <QtTest>

using namespace bvo::osmero;
using packfixture::md5;

namespace {

FileSignature decoded(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.md5);
}

FileSignature dictionary(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.dictionaryMd5);
}

FileSignature raw(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.packedMd5);
}

} // namespace

class tst_RetrieveOsmeroPackContentOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void splitKeepsWhatIsCached_data();
    void splitKeepsWhatIsCached();
    void nothingPendingNeedsNoNetwork();
    void fetchesFromTheFirstHttpRepository_data();
    void fetchesFromTheFirstHttpRepository();
    void abortDuringTheRunFails();
    void aRunOnAWorkerHasCountedEverythingWhenItEnds();

private:
    // Serves the pack where the factory looks for it, under `prefix`.
    bool serve(const QString& prefix = QString());

    std::unique_ptr<packfixture::UpdateFixture> m_update;
    std::unique_ptr<NginxServer> m_server;
    std::unique_ptr<packfixture::PackWriter> m_pack;
    OsmeroPack::Header m_delta1; // against its installed version 1
    OsmeroPack::Header m_delta2; // against a version not installed
    OsmeroPack::Header m_plain;
};

void tst_RetrieveOsmeroPackContentOperation::init()
{
    m_update.reset(new packfixture::UpdateFixture);
    m_pack.reset(new packfixture::PackWriter);
    m_delta1 = m_pack->add("one.txt", packfixture::text(300, "two", {3}), packfixture::text(300, "one", {3}));
    m_delta2 = m_pack->add("two.txt", packfixture::text(300, "two", {9}), packfixture::text(300, "one", {9}));
    m_plain = m_pack->add("plain.txt", packfixture::text(100, "p"));
    QVERIFY(m_update->install({{"one.txt", packfixture::text(300, "one", {3})}}));
}

void tst_RetrieveOsmeroPackContentOperation::cleanup()
{
    m_server.reset();
    m_update.reset();
    m_pack.reset();
}

bool tst_RetrieveOsmeroPackContentOperation::serve(const QString& prefix)
{
    const QString file = QStringLiteral("served/%1/patch_ressources/ozpc/%2.ozpc")
                             .arg(m_update->projectName(), m_pack->dictionary().uuid.toString());
    if (!writeFile(m_update->path(file), m_pack->data()))
        return false;
    m_server.reset(new NginxServer(m_update->path("served")));
    if (!m_server->start())
        return false;
    m_update->addRepository(m_server->url(prefix));
    return true;
}

void tst_RetrieveOsmeroPackContentOperation::splitKeepsWhatIsCached_data()
{
    QTest::addColumn<bool>("alsoPacked"); // the delta left without its dictionary is also fetched as stored
    QTest::newRow("decoded entries") << false;
    QTest::newRow("the moved delta also fetched as stored") << true;
}

// Split with one of two dictionaries cached: this operation keeps that one
// with its entry and output, the new one takes the other; the totals are
// shared out. A copy of the moved delta fetched as stored needs no
// dictionary and stays, with its output and its units.
void tst_RetrieveOsmeroPackContentOperation::splitKeepsWhatIsCached()
{
    QFETCH(bool, alsoPacked);
    QSet<FileSignature> dictionaries{dictionary(m_delta1), dictionary(m_delta2)};
    QSet<FileSignature> outputs{decoded(m_plain)};
    if (alsoPacked)
        outputs.insert(raw(m_delta2));
    RetrieveOsmeroPackContentOperation operation(m_update->api(), m_pack->dictionary(), dictionaries, outputs);
    const UpdateOperation::Progress before = operation.progress();
    QCOMPARE(before.totalSize, quint64(m_delta1.packedSize + m_delta2.packedSize + m_plain.packedSize
                                       + (alsoPacked ? m_delta2.packedSize : 0)));
    QSignalSpy progressed(&operation, &UpdateOperation::progressed);

    std::unique_ptr<UpdateOperation> rest(operation.split({dictionary(m_delta1)}));
    QVERIFY(rest);
    QCOMPARE(progressed.count(), 1);
    QCOMPARE(operation.inputs(), QSet<FileSignature>{dictionary(m_delta1)});
    QSet<FileSignature> kept{decoded(m_delta1), decoded(m_plain)};
    if (alsoPacked)
        kept.insert(raw(m_delta2));
    QCOMPARE(operation.outputs(), kept);
    QCOMPARE(operation.pendingHeaders().size(), alsoPacked ? 3 : 2);
    QCOMPARE(rest->inputs(), QSet<FileSignature>{dictionary(m_delta2)});
    QCOMPARE(rest->outputs(), QSet<FileSignature>{decoded(m_delta2)});
    QCOMPARE(rest->progress().totalUnits, unitSize(m_delta2.packedSize, m_delta2.size));
    QCOMPARE(operation.progress().totalSize + rest->progress().totalSize, before.totalSize);
    QCOMPARE(operation.progress().totalUnits + rest->progress().totalUnits, before.totalUnits);

    // Everything it needs is there: nothing more to split off.
    QVERIFY(!operation.split({dictionary(m_delta1)}));
}

void tst_RetrieveOsmeroPackContentOperation::nothingPendingNeedsNoNetwork()
{
    QSet<FileSignature> none;
    RetrieveOsmeroPackContentOperation operation(m_update->api(), m_pack->dictionary(), none, {});
    QVERIFY(!operation.executionNeeded());
    LogCapture log;
    operation.run();
    QVERIFY(operation.success());
    QVERIFY(!log.contains("Starting request"));
}

void tst_RetrieveOsmeroPackContentOperation::fetchesFromTheFirstHttpRepository_data()
{
    QTest::addColumn<QList<int>>("methods"); // the repositories before the served one
    QTest::addColumn<bool>("served");
    QTest::newRow("after repositories of other methods") << QList<int>{Repository::Torrent, Repository::Filesystem}
                                                          << true;
    QTest::newRow("no Http repository") << QList<int>{Repository::Torrent} << false;
}

void tst_RetrieveOsmeroPackContentOperation::fetchesFromTheFirstHttpRepository()
{
    QFETCH(QList<int>, methods);
    QFETCH(bool, served);
    for (int method : methods)
        m_update->addRepository(QUrl("http://127.0.0.1:9/other/"), Repository::Method(method));
    if (served)
        QVERIFY(serve());
    QSet<FileSignature> dictionaries{dictionary(m_delta1)};
    RetrieveOsmeroPackContentOperation operation(m_update->api(), m_pack->dictionary(), dictionaries,
                                                 {decoded(m_plain)});
    QSignalSpy progressed(&operation, &UpdateOperation::progressed);
    LogCapture log;
    operation.run();
    QCOMPARE(operation.success(), served);
    if (!served) {
        QVERIFY(log.contains("No repository found for this resource", 5));
        QCOMPARE(operation.errorString(), QStringLiteral("No repository found for this resource"));
        return;
    }
    QVERIFY(m_update->cache().exists(decoded(m_delta1)));
    QVERIFY(m_update->cache().exists(decoded(m_plain)));
    QVERIFY(operation.pendingHeaders().isEmpty());
    QCOMPARE(operation.downloadedHeaders().size(), 2);
    QVERIFY(progressed.count() > 0);
    const UpdateOperation::Progress progress = operation.progress();
    QCOMPARE(progress.currentSize, progress.totalSize);
    QCOMPARE(progress.currentUnits, progress.totalUnits);
    QCOMPARE(m_server->requests().size(), 1);
}

// An abort that reaches the running downloader ends the run as a failure.
void tst_RetrieveOsmeroPackContentOperation::abortDuringTheRunFails()
{
    QByteArray big;
    for (int i = 0; i < 64; ++i)
        big += md5(QByteArray::number(i)).toHex();
    m_pack.reset(new packfixture::PackWriter);
    const OsmeroPack::Header stored = m_pack->add("big.bin", big, QByteArray(), true);
    QVERIFY(serve("stall/"));
    QSet<FileSignature> none;
    RetrieveOsmeroPackContentOperation operation(m_update->api(), m_pack->dictionary(), none, {decoded(stored)});
    QTimer::singleShot(400, &operation, &RetrieveOsmeroPackContentOperation::abort);
    QElapsedTimer timer;
    timer.start();
    operation.run();
    QVERIFY(!operation.success());
    QVERIFY2(timer.elapsed() < 5000, "the trickle is not waited for");
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
}

// Run on another thread than the one it belongs to, as the update process
// runs it on a pool worker: every entry and every byte the downloader
// reported is counted when the run ends, on the worker, and nothing is left
// for the owner's thread to count later.
void tst_RetrieveOsmeroPackContentOperation::aRunOnAWorkerHasCountedEverythingWhenItEnds()
{
    QVERIFY(serve());
    QSet<FileSignature> dictionaries{dictionary(m_delta1)};
    RetrieveOsmeroPackContentOperation operation(m_update->api(), m_pack->dictionary(), dictionaries,
                                                 {decoded(m_plain)});
    QList<QThread*> reporters; // read once the worker has ended
    connect(&operation, &UpdateOperation::progressed, [&reporters] { reporters << QThread::currentThread(); });
    std::unique_ptr<QThread> worker(QThread::create([&operation] { operation.run(); }));
    worker->start();
    // This thread runs no events meanwhile: reports queued to it would wait.
    QVERIFY(worker->wait(30000));

    QVERIFY(operation.success());
    QVERIFY(operation.pendingHeaders().isEmpty());
    QCOMPARE(operation.downloadedHeaders().size(), 2);
    const UpdateOperation::Progress progress = operation.progress();
    QCOMPARE(progress.currentSize, progress.totalSize);
    QCOMPARE(progress.currentUnits, progress.totalUnits);
    QVERIFY(!reporters.isEmpty());
    QCOMPARE(QSet<QThread*>(reporters.cbegin(), reporters.cend()), QSet<QThread*>{worker.get()});

    QCoreApplication::processEvents();
    QCOMPARE(operation.progress().currentUnits, progress.currentUnits);
    QCOMPARE(operation.downloadedHeaders().size(), 2);
}

QTEST_GUILESS_MAIN(tst_RetrieveOsmeroPackContentOperation)
#include "tst_RetrieveOsmeroPackContentOperation.moc"
