/*
 * Drives OsmeroPackHttpDownloader against a local Nginx server and checks which byte ranges it
 * asks for, what lands in the cache, how a run ends and how a bad answer is reported. Tests pick
 * entries by short name from a small pack and build a downloader on their headers; downloader()
 * also publishes the pack's bytes unless it is given a URL. The downloader then either runs to its
 * end in run() or is started directly where the moment of finished() matters. Afterwards the
 * server's request list, the cache, the captured log and the root's last error are compared with
 * what the pack's headers predict.
 */
#include "update/UpdateStatistics.h"
#include "update/operations/ozp/OsmeroPackHttpDownloader.h"
#include "update/tests/PackFixture.h"

#include <LogCapture.h>
#include <NginxServer.h>

#include <QTcpServer>
#include <QtTest>

using namespace bvo::osmero;
using packfixture::md5;

namespace {

// Entries "a" to "d" deflated back to back, "empty" of packed size 0,
// "delta" encoded against its installed version, "stored" and "nodict"
// deflated; "nodict" claims the digest of empty input as dictionary.
struct Pack
{
    // The order of the add() calls matters: the range tests expect "a" to "d" to touch one
    // another, and the cut inside "delta" must leave "a" and "b" whole.
    Pack()
    {
        // The letter's character code goes into the first argument, 297 for "a" up to 300 for "d",
        // so no two of these entries are built from the same arguments.
        for (const char* name : {"a", "b", "c", "d"})
            entries.insert(name, writer.add(QStringLiteral("data/%1.txt").arg(name), packfixture::text(200 + name[0], name)));
        entries.insert("empty", writer.add("data/empty.txt", QByteArray(), QByteArray(), true));
        // Encoded against the very bytes init() installs as data/delta.txt, which is how the
        // downloader can find the dictionary.
        entries.insert("delta", writer.add("data/delta.txt", newVersion, oldVersion));
        entries.insert("stored", writer.add("data/stored.txt", packfixture::text(50, "s")));
        entries.insert("nodict", writer.add("data/nodict.txt", packfixture::text(60, "n")));
    }

    // Returns copies in the order of `names`, so a test may falsify a header without touching
    // `entries`. A name that is not in the pack yields a default-constructed header rather than a
    // failure.
    QList<OsmeroPack::Header> headers(const QStringList& names) const
    {
        QList<OsmeroPack::Header> list;
        for (const QString& name : names) {
            OsmeroPack::Header header = entries.value(name);
            // Only the returned copy gets this digest; a header read straight from `entries` keeps
            // what the writer recorded.
            if (name == "nodict")
                header.dictionaryMd5 = md5(QByteArray());
            list << header;
        }
        return list;
    }

    const QByteArray oldVersion = packfixture::text(400);
    const QByteArray newVersion = packfixture::text(400, "new", {7, 300});
    packfixture::PackWriter writer;
    QMap<QString, OsmeroPack::Header> entries;
};

// Runs a downloader to its end; the entries it reported, in order.
QList<OsmeroPack::Header> run(AbstractSequentialOsmeroPackDownloader* downloader, int* finishedCount = nullptr)
{
    QList<OsmeroPack::Header> downloaded;
    QObject::connect(downloader, &AbstractSequentialOsmeroPackDownloader::fileDownloaded,
                     [&downloaded](const OsmeroPack::Header& header) { downloaded << header; });
    QSignalSpy finished(downloader, &AbstractSequentialOsmeroPackDownloader::finished);
    // Queued, so that download() starts inside the event loop of wait() below. Called directly, a
    // run that ends before download() returns would emit finished() too early, and wait() would
    // sit out its full 20 seconds.
    QMetaObject::invokeMethod(downloader, "download", Qt::QueuedConnection);
    // A run that does not end in time is not reported here; it shows as a finished count of 0,
    // which callers that pass `finishedCount` can check.
    finished.wait(20000);
    if (finishedCount)
        *finishedCount = finished.count();
    return downloaded;
}

} // namespace

class tst_OsmeroPackHttpDownloader : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, but after the _data() function. The tables
    // therefore cannot use m_pack and hold entry names and keywords, which the test bodies turn
    // into headers.
    void init();
    void cleanup();
    void fetchesOnlyTheWantedRanges_data();
    void fetchesOnlyTheWantedRanges();
    void emptyEntriesNeedNoRequest_data();
    void emptyEntriesNeedNoRequest();
    void deltasDecodeAndRawEntriesStayPacked();
    void endsAsItsLastEntryLands();
    void hostileAnswers_data();
    void hostileAnswers();
    void abortEndsTheRunOnce();

private:
    // Serves `data` as the pack's data file.
    QUrl serve(const QByteArray& data);
    // The caller owns the result. An entry stays packed when `raw` holds its path together with
    // its packed MD5; an empty `url` means the intact pack is served.
    OsmeroPackHttpDownloader* downloader(const QList<OsmeroPack::Header>& headers, const QSet<FileSignature>& raw = {},
                                         const QUrl& url = QUrl());

    std::unique_ptr<packfixture::UpdateFixture> m_update;
    std::unique_ptr<NginxServer> m_server;
    std::unique_ptr<Pack> m_pack;
};

void tst_OsmeroPackHttpDownloader::init()
{
    // The fixture comes first because the server's directory lies below its path, and the pack
    // comes before install(), which needs the pack's old version of the delta's file.
    m_update.reset(new packfixture::UpdateFixture);
    m_pack.reset(new Pack);
    QVERIFY(m_update->install({{"data/delta.txt", m_pack->oldVersion}}));
    QVERIFY(QDir().mkpath(m_update->path("served")));
    m_server.reset(new NginxServer(m_update->path("served")));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void tst_OsmeroPackHttpDownloader::cleanup()
{
    // The reverse of init(): the server stops before the fixture that provides its directory goes
    // away.
    m_server.reset();
    m_pack.reset();
    m_update.reset();
}

// Each call overwrites the same served file. QVERIFY cannot be used in a function that returns a
// value, so a failed write comes back as an empty URL.
QUrl tst_OsmeroPackHttpDownloader::serve(const QByteArray& data)
{
    if (!writeFile(m_update->path("served/pack.ozpc"), data))
        return QUrl();
    return m_server->url("pack.ozpc");
}

OsmeroPackHttpDownloader* tst_OsmeroPackHttpDownloader::downloader(const QList<OsmeroPack::Header>& headers,
                                                                   const QSet<FileSignature>& raw, const QUrl& url)
{
    return new OsmeroPackHttpDownloader(m_update->api(), headers, raw, m_pack->writer.dictionary().contentSize(),
                                        url.isEmpty() ? serve(m_pack->writer.data()) : url);
}

void tst_OsmeroPackHttpDownloader::fetchesOnlyTheWantedRanges_data()
{
    QTest::addColumn<QStringList>("wanted");
    // Only the first and last name of each inner list are used: {"a", "c"} is one range that runs
    // from the start of "a" to the end of "c" and so includes "b". A single name is both ends.
    QTest::addColumn<QList<QStringList>>("ranges"); // the entries each range covers, in request order
    QTest::newRow("one entry") << QStringList{"b"} << QList<QStringList>{{"b"}};
    QTest::newRow("neighbours share one range") << QStringList{"a", "b", "c"} << QList<QStringList>{{"a", "c"}};
    QTest::newRow("a gap splits the request") << QStringList{"a", "c"} << QList<QStringList>{{"a"}, {"c"}};
    QTest::newRow("asked out of order, fetched in pack order")
        << QStringList{"d", "b", "a"} << QList<QStringList>{{"a", "b"}, {"d"}};
    // With a packed size of 0 the entry has no bytes to name in a range, yet it must still be
    // reported and registered like the others.
    QTest::newRow("an empty entry asks for nothing")
        << QStringList{"d", "empty", "a"} << QList<QStringList>{{"a"}, {"d"}};
}

// One request asks for the wanted entries' bytes only, neighbours merged;
// every entry lands decoded in the cache, reported in pack order.
void tst_OsmeroPackHttpDownloader::fetchesOnlyTheWantedRanges()
{
    QFETCH(QStringList, wanted);
    QFETCH(QList<QStringList>, ranges);
    std::unique_ptr<OsmeroPackHttpDownloader> d(downloader(m_pack->headers(wanted)));
    const QList<OsmeroPack::Header> downloaded = run(d.get());
    QVERIFY(d->success());

    QList<OsmeroPack::Header> inOrder = m_pack->headers(wanted);
    // The expected order follows the offsets in the pack, not the request: asking for d, b, a must
    // report a, b, d.
    std::sort(inOrder.begin(), inOrder.end(), osmero_pack_offset_comparator);
    QCOMPARE(downloaded, inOrder);
    // Feeds the upper bound on the bytes sent. With two ranges the answer must stay below this sum
    // plus 700 bytes, 150 for each range and 400 for the rest.
    qint64 wantedBytes = 0;
    for (const OsmeroPack::Header& header : inOrder) {
        QVERIFY2(m_update->cache().exists(FileSignature(header.path, header.md5)), qPrintable(header.path));
        wantedBytes += header.packedSize;
    }

    QStringList expected;
    for (const QStringList& range : ranges) {
        const OsmeroPack::Header first = m_pack->entries.value(range.first());
        const OsmeroPack::Header last = m_pack->entries.value(range.last());
        // HTTP byte ranges include their last byte, hence the minus one: an entry at offset 100
        // with 40 packed bytes is "100-139".
        expected << QStringLiteral("%1-%2").arg(first.offset).arg(last.offset + last.packedSize - 1);
    }
    // Nginx logs a request once it has been served, which can be after the client has finished, so
    // the test waits before it reads the list.
    QVERIFY(m_server->waitForRequests(1));
    const QList<NginxServer::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    // An exact comparison: two ranges must arrive in one header, in pack order and joined by a
    // bare comma, such as "bytes=0-99,300-399".
    QCOMPARE(requests.first().range, "bytes=" + expected.join(','));
    // The multipart framing aside, only the wanted bytes travel.
    QVERIFY2(requests.first().bytesSent < wantedBytes + 150 * ranges.size() + 400,
             qPrintable(QString::number(requests.first().bytesSent)));
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
}

void tst_OsmeroPackHttpDownloader::emptyEntriesNeedNoRequest_data()
{
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<bool>("raw");
    QTest::newRow("no entry") << QStringList{} << false;
    QTest::newRow("an empty entry, decoded") << QStringList{"empty"} << false;
    QTest::newRow("an empty entry, kept as packed") << QStringList{"empty"} << true;
}

// Nothing to fetch: no request, each empty entry an empty registered file,
// finished() before download() returns.
void tst_OsmeroPackHttpDownloader::emptyEntriesNeedNoRequest()
{
    QFETCH(QStringList, wanted);
    QFETCH(bool, raw);
    const QList<OsmeroPack::Header> headers = m_pack->headers(wanted);
    // The packed digest both marks an entry as raw and names it in the cache afterwards, which is
    // why the check below switches digests on the same flag.
    QSet<FileSignature> rawSignatures;
    if (raw) {
        for (const OsmeroPack::Header& header : headers)
            rawSignatures << FileSignature(header.path, header.packedMd5);
    }
    std::unique_ptr<OsmeroPackHttpDownloader> d(downloader(headers, rawSignatures));
    QList<OsmeroPack::Header> downloaded;
    connect(d.get(), &AbstractSequentialOsmeroPackDownloader::fileDownloaded,
            [&downloaded](const OsmeroPack::Header& header) { downloaded << header; });
    QSignalSpy finished(d.get(), &AbstractSequentialOsmeroPackDownloader::finished);
    // Called directly instead of through run(), because the count is read on the next line without
    // any turn of the event loop. That is what proves finished() came before the return.
    d->download();
    QCOMPARE(finished.count(), 1);
    QVERIFY(d->success());
    QCOMPARE(downloaded, headers);
    for (const OsmeroPack::Header& header : headers) {
        const FileSignature signature(header.path, raw ? header.packedMd5 : header.md5);
        QVERIFY(m_update->cache().exists(signature));
        QCOMPARE(QFileInfo(m_update->cache().absolutePath(signature)).size(), 0);
    }
    // Gives a request sent by mistake time to reach the server's list before the test concludes
    // that there was none.
    QTest::qWait(150);
    QVERIFY(m_server->requests().isEmpty());
}

// A delta is applied to its installed version while it arrives, an entry
// asked for raw is stored byte for byte under its packed digest, and an
// entry whose dictionary digest is that of empty input needs none. The
// statistics count what moved.
void tst_OsmeroPackHttpDownloader::deltasDecodeAndRawEntriesStayPacked()
{
    // The statistics are one instance shared by the whole process and earlier tests have added to
    // them, so only the differences from these starting values are compared.
    UpdateStatistics* statistics = UpdateStatistics::instance();
    const quint64 diffs = statistics->diffs.loadAcquire();
    const quint64 read = statistics->read.loadAcquire();
    const quint64 downloaded = statistics->downloaded.loadAcquire();
    const quint64 written = statistics->written.loadAcquire();

    // The order fixes the indexes used on the next lines.
    const QList<OsmeroPack::Header> headers = m_pack->headers({"delta", "stored", "nodict"});
    const OsmeroPack::Header delta = headers.at(0);
    const OsmeroPack::Header stored = headers.at(1);
    const OsmeroPack::Header nodict = headers.at(2);
    // Guards the test itself: if the writer had not chosen the VCDIFF encoding, the checks below
    // would pass without a delta ever being applied.
    QVERIFY(delta.algorithms.contains(OsmeroPack::OpenVcDiffCompression));
    std::unique_ptr<OsmeroPackHttpDownloader> d(downloader(headers, {FileSignature(stored.path, stored.packedMd5)}));
    run(d.get());
    QVERIFY(d->success());

    RessourcesManager& cache = m_update->cache();
    QCOMPARE(readFile(cache.absolutePath(FileSignature(delta.path, delta.md5))), m_pack->newVersion);
    QCOMPARE(readFile(cache.absolutePath(FileSignature(stored.path, stored.packedMd5))), m_pack->writer.packed(stored));
    // A raw entry must not be registered under the digest of its unpacked content, or a later
    // lookup would take packed bytes for the finished file.
    QVERIFY(!cache.exists(FileSignature(stored.path, stored.md5)));
    QCOMPARE(readFile(cache.absolutePath(FileSignature(nodict.path, nodict.md5))), packfixture::text(60, "n"));

    QCOMPARE(statistics->diffs.loadAcquire() - diffs, quint64(1));
    // Only the delta reads an installed file, so the whole count is the size of its old version;
    // "stored" and "nodict" add nothing.
    QCOMPARE(statistics->read.loadAcquire() - read, quint64(m_pack->oldVersion.size()));
    QCOMPARE(statistics->downloaded.loadAcquire() - downloaded,
             quint64(delta.packedSize + stored.packedSize + nodict.packedSize));
    // Written bytes count what reaches the disk: the decoded size for "delta" and "nodict", but
    // the packed size for "stored", which is not inflated.
    QCOMPARE(statistics->written.loadAcquire() - written, quint64(delta.size + stored.packedSize + nodict.size));
}

// The run ends with its last entry, not at a later turn of the event loop:
// what was queued meanwhile runs after the end.
void tst_OsmeroPackHttpDownloader::endsAsItsLastEntryLands()
{
    std::unique_ptr<OsmeroPackHttpDownloader> d(downloader(m_pack->headers({"a", "b", "c", "d"})));
    // Receives the queued call below, and ends both connections when it is destroyed.
    QObject context;
    QStringList events;
    connect(d.get(), &AbstractSequentialOsmeroPackDownloader::fileDownloaded, &context,
            [&context, &events](const OsmeroPack::Header& header) {
                // "d" has the highest offset of the four, so its report is the last one.
                if (header.path != QLatin1String("data/d.txt"))
                    return;
                events << "last entry";
                // Posted from inside the last report, so it can run only at the next turn of the
                // event loop. If finished() were itself put off to a later turn, it would land
                // behind this event and the order of `events` would change.
                QMetaObject::invokeMethod(
                    &context, [&events] { events << "queued after it"; }, Qt::QueuedConnection);
            });
    connect(d.get(), &AbstractSequentialOsmeroPackDownloader::finished, &context,
            [&events] { events << "finished"; });
    run(d.get());
    QVERIFY(d->success());
    // run() may return before the queued call has had its turn, so the comparison is retried while
    // events are processed.
    QTRY_COMPARE(events, (QStringList{"last entry", "finished", "queued after it"}));
}

void tst_OsmeroPackHttpDownloader::hostileAnswers_data()
{
    // A keyword that hostileAnswers() acts on. "corrupt:" is followed by an entry's short name and
    // "path:" by the path to put in a header.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason"); // the log line that says why
    // 0 marks the rows in which the run fails but the root's last error must keep an error type of
    // zero.
    QTest::addColumn<int>("engineError");
    QTest::addColumn<QString>("cause"); // in the downloader's errorString, and the engine error's cause
    // An entry that arrived but is not what its header says: the engine's
    // error names the entry's file (its DamagedFileValue) and the check
    // (its cause), the pack's address its UrlValue.
    QTest::addColumn<QString>("damagedFile");
    // Matched against the cause of the engine's error, and only in rows that name a damaged file.
    QTest::addColumn<QString>("check"); // a pattern
    QTest::newRow("data file missing") << "missing" << "Network error : ContentNotFoundError"
                                       << int(OsmeroError::DownloadError) << "Http response status is 404 - expected"
                                       << "" << "";
    QTest::newRow("server gone") << "gone" << "Network error : ConnectionRefusedError"
                                 << int(OsmeroError::DownloadError) << "Connection refused" << "" << "";
    QTest::newRow("data file cut inside the delta")
        << "truncated" << "Network error : ProtocolFailure" << int(OsmeroError::DownloadError)
        << "for the range" << "" << "";
    // Every entry asked: one plain GET, answered 200 with fewer bytes.
    QTest::newRow("whole data file asked, file cut inside the delta")
        << "wholetruncated" << "Network error : ProtocolFailure" << int(OsmeroError::DownloadError)
        << "bytes asked" << "" << "";
    QTest::newRow("deflated entry corrupted")
        << "corrupt:b" << "Decode failed" << int(OsmeroError::InvalidRemoteData)
        << "Decode failed: data/b.txt: inflating failed: " << "data/b.txt" << "^inflating failed: ";
    // A raw entry is not inflated, so no decoder can notice the change; only the digest of the
    // packed bytes gives it away.
    QTest::newRow("raw entry altered")
        << "corrupt:stored" << "data/stored.txt does not match its packed MD5" << int(OsmeroError::InvalidRemoteData)
        << "data/stored.txt does not match its packed MD5" << "data/stored.txt"
        << "^MD5 of the packed bytes is [0-9a-f]{32}, not [0-9a-f]{32}$";
    QTest::newRow("delta against a version not installed")
        << "nodictionary" << "OsmeroPackFileReader initialization failed, probably a dictionary issue" << 0
        << "a dictionary issue: No dictionary provided for data/delta.txt" << "" << "";
    QTest::newRow("entry path leaves the cache") << "path:../../outside.txt"
                                                 << "createFile(../../outside.txt) FAILED" << 0
                                                 << "createFile(../../outside.txt) FAILED" << "" << "";
    QTest::newRow("absolute entry path") << "path:/tmp/outside.txt" << "createFile(/tmp/outside.txt) FAILED" << 0
                                         << "createFile(/tmp/outside.txt) FAILED" << "" << "";
    QTest::newRow("empty entry claims content")
        << "emptylies" << "data/empty.txt is empty in the pack but not in its header"
        << int(OsmeroError::InvalidRemoteData) << "data/empty.txt is empty in the pack but not in its header"
        << "data/empty.txt" << "^it is empty in the pack but not in its header$";
}

// A pack answer that is missing, short or lying fails the run with its
// reason; entries completed before stay registered, the failed one leaves
// no file behind.
void tst_OsmeroPackHttpDownloader::hostileAnswers()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QFETCH(int, engineError);
    QFETCH(QString, cause);
    QFETCH(QString, damagedFile);
    QFETCH(QString, check);

    // "a" comes first and completes whatever the damage to what follows.
    QList<OsmeroPack::Header> headers = m_pack->headers({"a", "b", "empty", "delta", "stored"});
    const OsmeroPack::Header stored = m_pack->entries.value("stored");
    // The damage is done to this copy while the headers go on describing the intact pack, which
    // creates the mismatch under test.
    QByteArray data = m_pack->writer.data();
    QUrl url;
    if (damage == "missing") {
        url = m_server->url("nowhere.ozpc");
    } else if (damage == "gone") {
        // Listening on port 0 picks a free port. The probe closes at the end of this block, so
        // nothing answers there when the downloader connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/gone.ozpc").arg(probe.serverPort()));
    } else if (damage == "truncated" || damage == "wholetruncated") {
        const OsmeroPack::Header delta = m_pack->entries.value("delta");
        // Keeps everything before the delta and half of the delta itself: at offset 1000 with 80
        // packed bytes, the file ends after 1040 bytes.
        data.truncate(int(delta.offset + delta.packedSize / 2));
        if (damage == "wholetruncated")
            headers = m_pack->headers(m_pack->entries.keys());
    } else if (damage.startsWith("corrupt:")) {
        const OsmeroPack::Header target = m_pack->entries.value(damage.mid(8));
        // Changes every seventh byte, starting with the first; for 20 packed bytes these are 0, 7
        // and 14. XOR with a non-zero value is sure to alter each of them, and the length stays
        // the same.
        for (quint32 i = 0; i < target.packedSize; i += 7)
            data[int(target.offset + i)] = char(data.at(int(target.offset + i)) ^ 0x5a);
    } else if (damage == "nodictionary") {
        // Index 3 is "delta" in the list above. Its header now asks for a dictionary whose digest
        // the installed file does not have.
        headers[3].dictionaryMd5 = md5("another version");
    } else if (damage.startsWith("path:")) {
        // Index 1 is "b", so "a" is already complete when the bad path is reached.
        headers[1].path = damage.mid(5);
    } else if (damage == "emptylies") {
        // Index 2 is "empty". Its packed size stays 0 while the digest now claims content, so the
        // header contradicts itself.
        headers[2].md5 = md5("not empty");
    }
    // Only "missing" and "gone" have set an address; the other rows serve `data` with whatever was
    // done to it.
    if (url.isEmpty())
        url = serve(data);

    LogCapture log;
    std::unique_ptr<OsmeroPackHttpDownloader> d(downloader(headers, {FileSignature(stored.path, stored.packedMd5)}, url));
    int finishedCount = 0;
    const QList<OsmeroPack::Header> downloaded = run(d.get(), &finishedCount);
    QCOMPARE(finishedCount, 1);
    QVERIFY(!d->success());
    QVERIFY2(log.contains(reason), qPrintable(log.messages().join('\n')));
    QCOMPARE(int(OsmeroError::UpdateErrorType(m_update->root().lastError())), engineError);
    QVERIFY2(!d->errorString().isEmpty() && d->errorString().contains(cause), qPrintable(d->errorString()));
    const OsmeroError engine = m_update->root().lastError();
    if (!damagedFile.isEmpty()) {
        QCOMPARE(engine.message(), "The update center's content pack is damaged: " + url.toString());
        QCOMPARE(engine.get(OsmeroError::DamagedFileValue).toString(), damagedFile);
        QCOMPARE(engine.get(OsmeroError::UrlValue).toUrl(), url);
        QVERIFY2(QRegularExpression(check).match(engine.cause()).hasMatch(), qPrintable(engine.cause()));
    }
    if (engineError == OsmeroError::DownloadError) {
        // The pack it was fetching, named once, whatever the reason says.
        const QString engineCause = m_update->root().lastError().cause();
        // The engine's cause may put words in front of the downloader's own text but must end with
        // it, and the address must not appear a second time through that text.
        QVERIFY2(engineCause.endsWith(d->errorString()), qPrintable(engineCause));
        QVERIFY2(engineCause.count(url.toString()) == 1, qPrintable(engineCause));
        QVERIFY(m_update->root().lastError().get(OsmeroError::NetworkErrorValue).isValid());
    }
    // These two rows receive no pack bytes at all. In the others "a" lies ahead of the damage, so
    // it must have been reported first and must still be in the cache after the failure.
    if (damage != "missing" && damage != "gone") {
        QVERIFY(!downloaded.isEmpty());
        QVERIFY(m_update->cache().exists(FileSignature(downloaded.first().path, downloaded.first().md5)));
    }
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
    QVERIFY(!QFileInfo::exists(m_update->path("outside.txt")));
}

// abort() while the answer trickles in: finished() once, a failure, and no
// half-written entry; later pumps emit nothing.
void tst_OsmeroPackHttpDownloader::abortEndsTheRunOnce()
{
    // 64 digests of 32 hex characters each make 2048 bytes.
    QByteArray big;
    for (int i = 0; i < 64; ++i)
        big += md5(QByteArray::number(i)).toHex(); // too little to trickle in at once
    packfixture::PackWriter slow;
    const OsmeroPack::Header header = slow.add("data/slow.bin", big, QByteArray(), true);
    QVERIFY(writeFile(m_update->path("served/slow.ozpc"), slow.data()));
    // The path below "stall/" makes the server send the file slowly. The entry is asked for raw,
    // so the abort hits a plain copy with no decoder involved.
    std::unique_ptr<OsmeroPackHttpDownloader> d(new OsmeroPackHttpDownloader(
        m_update->api(), {header}, {FileSignature(header.path, header.packedMd5)}, slow.dictionary().contentSize(),
        m_server->url("stall/slow.ozpc")));
    QSignalSpy finished(d.get(), &AbstractSequentialOsmeroPackDownloader::finished);
    QSignalSpy progress(d.get(), &AbstractSequentialOsmeroPackDownloader::progress);
    d->download();
    QTest::qWait(500); // the first KiB is in, the rest trickles
    QCOMPARE(finished.count(), 0);
    // finished() must be emitted inside abort() itself, as the count is read before the event loop
    // turns again.
    d->abort();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!d->success());
    // Taken after the abort, so that any progress reported during the following 400 ms shows as a
    // difference.
    const int reports = progress.count();
    QTest::qWait(400);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(progress.count(), reports);
    QCOMPARE(m_update->strayCacheFiles(), QStringList());
    QVERIFY(!m_update->cache().exists(FileSignature(header.path, header.packedMd5)));
}

QTEST_GUILESS_MAIN(tst_OsmeroPackHttpDownloader)
#include "tst_OsmeroPackHttpDownloader.moc"
