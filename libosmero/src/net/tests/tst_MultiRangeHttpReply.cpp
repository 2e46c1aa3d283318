/*
 * Runs MultiRangeHttpReply against local nginx, lighttpd, single-part and scripted servers, and
 * checks the bytes delivered, the requests sent, the log and the record of failed downloads.
 * initTestCase() writes the two test files, registers the prepared answers and starts the servers;
 * the tests then share them. A test creates a reply, attaches a Consumer or RecordConsumer that
 * reads as data comes and counts the end signals, and calls start(). The servers' request lists
 * grow over the whole run, so tests that check them note the count first and look only at what
 * follows.
 */
#include "net/MultiRangeHttpReply.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include "LighttpdServer.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "ScriptedHttpServer.h"
#include "SinglePartRangeServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using bvo::osmero::MultiRangeHttpReply;
using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using Ranges = bvo::RangeList<quint64>;

// Needed for Ranges to travel through addColumn() and QFETCH. The macro specialises a Qt template,
// so it has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Ranges)

namespace {

const int kFileSize = 1000;
// Large next to the read buffers of the tests that use it.
const int kBigFileSize = 300 * 1024;
// Well above the read buffer of every reply (1 MiB at most).
const int kRefusedBodySize = 4 * 1024 * 1024;

// The factor 7 shares no divisor with 26, so each run of 26 bytes holds each letter once, and i /
// 26 shifts the next run by one letter. Byte 0 is 'a', byte 1 is 'h' and byte 26 is 'b', so
// neighbouring runs differ and a block taken one run too early or late is noticed.
QByteArray fileContent()
{
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < kFileSize; ++i)
        data[i] = char('a' + (i * 7 + i / 26) % 26);
    return data;
}

// char() keeps the low eight bits, so the content covers binary values as well, a zero byte at
// offset 0 among them. Code that handled the data as text would fail on it.
QByteArray bigFileContent()
{
    QByteArray data(kBigFileSize, Qt::Uninitialized);
    for (int i = 0; i < kBigFileSize; ++i)
        data[i] = char(i * 31 + i / 251);
    return data;
}

// Joins the ranges in the order given, not in file order: for 900-999 followed by 0-0 the result
// is 100 bytes from the end and then the first byte. The replies are held to this same order.
// mid() quietly shortens a range that passes the end of the file.
QByteArray rangesOf(const QByteArray& file, const Ranges& ranges)
{
    QByteArray result;
    for (const auto& range : ranges)
        result += file.mid(int(range.first()), int(range.size()));
    return result;
}

QByteArray expectedBytes(const Ranges& ranges)
{
    return rangesOf(fileContent(), ranges);
}

QByteArray expectedBigBytes(const Ranges& ranges)
{
    return rangesOf(bigFileContent(), ranges);
}

// Reads the device as its data comes. A patient consumer, like the pack
// downloaders, reads nothing until the rest of the `waitFor` bytes it wants
// is available (polling too, as they do).
class Consumer : public QObject
{
    Q_OBJECT
public:
    // exactReads: each read asks for exactly bytesAvailable(), never more.
    explicit Consumer(MultiRangeHttpReply* reply, qint64 waitFor = 0, bool exactReads = false)
        : m_reply(reply), m_waitFor(waitFor), m_exactReads(exactReads)
    {
        // Connected in the constructor, so a consumer made before start() misses no signal.
        connect(reply, &QIODevice::readyRead, this, &Consumer::drain);
        if (waitFor > 0) {
            // The poll looks at the reply every 10 ms even when no readyRead comes. It runs only
            // when waitFor is above 0; any other consumer depends on the signal alone.
            connect(&m_poll, &QTimer::timeout, this, &Consumer::drain);
            m_poll.start(10);
        }
        // Ends are counted, not flagged, so that a second finished() or error() shows up when a
        // test compares the count with 1.
        connect(reply, &MultiRangeHttpReply::finished, this, [this] { ++finished; });
        connect(reply, &MultiRangeHttpReply::error, this, [this](QNetworkReply::NetworkError code) {
            ++errors;
            lastError = code;
        });
    }
    // Runs the event loop in steps of 5 ms until either end was counted or the time is up. The
    // result is false only when neither signal came; a failed fetch also gives true, so callers
    // check errors and finished themselves.
    bool waitForEnd(int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (finished + errors == 0 && !deadline.hasExpired())
            QTest::qWait(5);
        // Nothing more may follow the end.
        QTest::qWait(100);
        return finished + errors > 0;
    }
    QByteArray data;
    int finished = 0;
    int errors = 0;
    QNetworkReply::NetworkError lastError = QNetworkReply::NoError;

private slots:
    void drain()
    {
        // Waits for the rest of what is wanted: with waitFor 40 and 15 bytes already read, nothing
        // is taken until 25 are available. With waitFor 0 the right side is zero or less and this
        // never holds data back.
        if (m_reply->bytesAvailable() < m_waitFor - data.size())
            return;
        while (m_reply->bytesAvailable() > 0) {
            // Small reads cross part boundaries.
            const qint64 size = m_exactReads ? m_reply->bytesAvailable() : 7;
            QByteArray buffer(int(size), Qt::Uninitialized);
            // Reads are limited to 7 bytes unless exactReads is set, so two parts of 20 bytes come
            // as 7, 7, and then a read that may take 6 from the first part and 1 from the second.
            const qint64 n = m_reply->read(buffer.data(), size);
            // Leaves the loop when the device reports bytes but hands none over; otherwise the
            // loop would spin without returning to the event loop.
            if (n <= 0)
                break;
            data.append(buffer.constData(), int(n));
        }
    }

private:
    // Not owned. The tests declare the consumer after the reply, so it is destroyed first and its
    // connections end while the reply still exists.
    MultiRangeHttpReply* m_reply;
    qint64 m_waitFor;
    bool m_exactReads;
    QTimer m_poll;
};

// Takes the data in records of a fixed size, each only once all of it has
// arrived, like a pack downloader that waits for a whole entry: it leaves
// bytes unread while it waits for more.
class RecordConsumer : public QObject
{
    Q_OBJECT
public:
    RecordConsumer(MultiRangeHttpReply* reply, qint64 total, qint64 record)
        : m_reply(reply), m_total(total), m_record(record)
    {
        // There is no timer here, unlike in Consumer: take() runs on readyRead alone. A reply that
        // stops signalling while bytes lie unread therefore stalls the test, which is what the
        // tests with small read buffers look for.
        connect(reply, &QIODevice::readyRead, this, &RecordConsumer::take);
        connect(reply, &MultiRangeHttpReply::finished, this, [this] { ++finished; });
        connect(reply, &MultiRangeHttpReply::error, this, [this](QNetworkReply::NetworkError code) {
            ++errors;
            lastError = code;
        });
    }
    // True once every byte came or the fetch failed.
    bool waitForEnd(int ms)
    {
        // Ends on the byte count, not on finished(), which may come slightly after the last byte.
        // Callers that need finished() wait for it separately.
        QDeadlineTimer deadline(ms);
        while (errors == 0 && data.size() < m_total && !deadline.hasExpired())
            QTest::qWait(5);
        return errors > 0 || data.size() == m_total;
    }
    QByteArray data;
    int finished = 0;
    int errors = 0;
    QNetworkReply::NetworkError lastError = QNetworkReply::NoError;

private slots:
    void take()
    {
        for (;;) {
            // The last record may be shorter. A file of 307200 bytes in records of 3000 gives 102
            // full records, 306000 bytes, and then one of 1200. Once everything was read, wanted
            // is 0 and the loop ends.
            const qint64 wanted = qMin(m_record, m_total - qint64(data.size()));
            if (wanted <= 0 || m_reply->bytesAvailable() < wanted)
                return;
            QByteArray record(int(wanted), Qt::Uninitialized);
            qint64 got = 0;
            // One read may return less than a record, as at the border of two parts. Each piece is
            // appended at once, so returning in the middle loses nothing: the next call works out
            // what is missing from data.size().
            while (got < wanted) {
                const qint64 n = m_reply->read(record.data() + got, wanted - got);
                if (n <= 0)
                    return; // between parts: the rest comes with the next readyRead
                got += n;
                // got has already moved past the new piece, so the piece starts at got - n. With 4
                // bytes held and 6 more read, got is 10 and the copy starts at offset 4.
                data.append(record.constData() + got - n, int(n));
            }
        }
    }

private:
    MultiRangeHttpReply* m_reply;
    qint64 m_total;
    qint64 m_record;
};

// An nginx location answering 206 with a fixed multipart body.
QString craftedLocation(const QString& name, const QString& contentType, const QByteArray& body)
{
    QString text = QString::fromLatin1(body);
    // The body is placed in a double-quoted nginx string, so line ends and quotes are written as
    // escapes that nginx turns back. Backslashes and dollar signs are not handled, and nginx takes
    // a dollar sign for the start of a variable, so bodies given here must contain neither.
    text.replace("\r", "\\r").replace("\n", "\\n").replace("\"", "\\\"");
    // default_type supplies the Content-Type of a "return" answer, so this is where the multipart
    // type and its boundary come in. The three values go into one arg() call, which replaces them
    // in a single pass; a percent sign in a body is not taken for a place marker.
    return QStringLiteral("location = /crafted/%1 { default_type '%2'; return 206 \"%3\"; }")
        .arg(name, contentType, text);
}

QByteArray part(const QByteArray& boundary, const QByteArray& contentRange, const QByteArray& body)
{
    // The line end before the dashes belongs to the delimiter, not to the body before it. Parts
    // can therefore be joined directly, and whoever builds the answer appends the closing
    // delimiter with its own leading line end.
    QByteArray text = "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n";
    // An empty contentRange leaves the header out altogether, which the "norange" answer needs.
    if (!contentRange.isEmpty())
        text += "Content-Range: " + contentRange + "\r\n";
    return text + "\r\n" + body;
}

// Ten ranges of file.bin, apart from one another.
Ranges tenRanges()
{
    Ranges ranges;
    // Gives 0-9, 97-106 and so on up to 873-882. The gaps of 87 bytes keep the ranges apart, and
    // the last one ends inside file.bin.
    for (quint64 i = 0; i < 10; ++i)
        ranges.append(bvo::Range<quint64>(i * 97, i * 97 + 9));
    return ranges;
}

// The ranges of a Range header, "bytes=first-last,...".
Ranges rangesOfHeader(const QByteArray& header)
{
    Ranges ranges;
    // For "bytes=0-9,97-106" the prefix is cut off and the items are "0-9" and "97-106". value()
    // yields an empty array for a missing bound, which converts to 0, so a request without a Range
    // header gives the single range 0-0 and the list is not empty for callers that use first().
    for (const QByteArray& item : header.mid(int(qstrlen("bytes="))).split(',')) {
        const QList<QByteArray> bounds = item.split('-');
        ranges.append(bvo::Range<quint64>(bounds.value(0).toULongLong(), bounds.value(1).toULongLong()));
    }
    return ranges;
}

// "bytes first-last/size" of file.bin.
QByteArray contentRange(const bvo::Range<quint64>& range)
{
    return "bytes " + QByteArray::number(range.first()) + "-" + QByteArray::number(range.last()) + "/"
           + QByteArray::number(kFileSize);
}

// A 206 answer from file.bin for `ranges`: one range as a plain 206, several
// as a multipart answer that closes after them.
ScriptedHttpServer::Script rangesAnswer(const QList<bvo::Range<quint64>>& ranges)
{
    // A single range needs its Content-Range in the response header, as there are no parts to
    // carry it. This is the form the last of the ten ranges arrives in, after three answers with
    // three ranges each.
    if (ranges.size() == 1)
        return {ScriptedHttpServer::response("206 Partial Content", expectedBytes(Ranges{ranges.first()}),
                                             {"Content-Range: " + contentRange(ranges.first())}),
                -1};
    QByteArray body;
    for (const auto& range : ranges)
        body += part("B3", contentRange(range), expectedBytes(Ranges{range}));
    return {ScriptedHttpServer::response("206 Partial Content", body + "\r\n--B3--\r\n",
                                         {"Content-Type: multipart/byteranges; boundary=B3"}),
            -1};
}

// A server that answers only the first three ranges of each request.
ScriptedHttpServer::Script firstThreeRanges(const ScriptedHttpServer::Request& request)
{
    // mid() returns fewer than three when fewer are left, so ten ranges are served as 3, 3, 3 and
    // 1 over four requests.
    return rangesAnswer(rangesOfHeader(request.range).mid(0, 3));
}

} // namespace

class tst_MultiRangeHttpReply : public QObject
{
    Q_OBJECT

private:
    // Declared before the servers, and members are destroyed in reverse order, so the servers are
    // gone before the directory they serve is removed.
    QTemporaryDir m_www;
    QScopedPointer<NginxServer> m_server;
    ScriptedHttpServer m_script;
    QScopedPointer<SinglePartRangeServer> m_coalescing;
    QScopedPointer<SinglePartRangeServer> m_firstOnly;
    QScopedPointer<LighttpdServer> m_lighttpd;

    // Fetches `ranges` of `path` ("script:" for the scripted server): the
    // fetch ends with `code` and `logLine` in the log, never with finished(),
    // and counts as a failed download. A patient consumer reads nothing
    // until every byte it wants is available.
    void checkFailure(const QString& path, const Ranges& ranges, quint64 fileSize, int code, const QString& logLine,
                      bool patient)
    {
        // A failed check returns from this helper only, not from the test that called it. Both
        // callers use it as their last step, so nothing runs on after a failure.
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        // Short limits let the time-out rows end well within the ten seconds of waitForEnd(). The
        // 400 also appears in the log line expected by the row "silent server".
        manager.setTimeouts(400, 200);
        // mid(7) drops the seven characters of "script:", leaving the path for the scripted
        // server.
        const QUrl url = path.startsWith("script:") ? m_script.url(path.mid(7)) : m_server->url(path);
        MultiRangeHttpReply reply(&manager, url, ranges, fileSize);
        // With the total as waitFor, a patient consumer takes nothing from an answer that stays
        // short, so only the error signal can end the fetch.
        const qint64 wanted = qint64(MultiRangeHttpReply::totalRangeSize(ranges));
        Consumer consumer(&reply, patient ? wanted : 0);
        reply.start();
        QVERIFY2(consumer.waitForEnd(), "the fetch never ended");
        QCOMPARE(consumer.errors, 1);
        QCOMPARE(int(consumer.lastError), code);
        QCOMPARE(consumer.finished, 0);
        QVERIFY(!reply.isFinished());
        QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
        // The reason travels with the error: the line logged where the
        // answer was refused, or why Qt's reply failed.
        QVERIFY2(!reply.errorString().isEmpty(), "an error without its reason");
        // For these two codes the reason comes from the network layer and need not be a logged
        // line. For any other code the text of errorString() has to appear in the log at level 5.
        const bool qtsOwn =
            code == int(QNetworkReply::TimeoutError) || code == int(QNetworkReply::RemoteHostClosedError);
        QVERIFY2(qtsOwn || log.contains(reply.errorString(), 5), qPrintable(reply.errorString()));
        // A time-out has two valid texts: no answer came at all, or the transfer began and then
        // stopped.
        if (code == int(QNetworkReply::TimeoutError))
            QVERIFY2(reply.errorString().startsWith(QStringLiteral("no answer from 127.0.0.1 for "))
                         || reply.errorString() == QStringLiteral("the transfer from 127.0.0.1 stalled"),
                     qPrintable(reply.errorString()));
        // A refused answer may have delivered a correct beginning, so the data need not be empty,
        // only no longer than the ranges asked.
        QVERIFY2(consumer.data.size() <= wanted, "never more bytes than asked");
        QVERIFY2(monitor.hasFailedRequests(), "a refused answer is a failed download");
    }

    // The nginx log is shared by all tests. Filtering by the exact URI, leading slash included,
    // separates the file itself from its redirecting or other aliased paths.
    QList<NginxServer::Request> requestsFor(const QString& uri) const
    {
        QList<NginxServer::Request> result;
        for (const auto& request : m_server->requests()) {
            if (request.uri == uri)
                result.append(request);
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        QFile file(m_www.filePath("file.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fileContent()) == kFileSize);
        file.close();
        QFile big(m_www.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write(bigFileContent()) == kBigFileSize);
        big.close();
        m_server.reset(new NginxServer(m_www.path()));
        // With max_ranges 0 nginx ignores the Range header and answers 200 with the whole file.
        m_server->addServerConfig("location /no-ranges/ { alias @ROOT@/; max_ranges 0; }");
        // A shared host's usual setting: whatever the client accepts, compressed.
        m_server->addServerConfig("location /gzip/ { alias @ROOT@/; gzip on; gzip_types *; gzip_min_length 1; }");

        // The crafted answers are built for the ranges 0-19 and 40-59. A body of b fills such a
        // range exactly, a body of a is ten bytes short, and b + a is ten too long.
        const QByteArray a(10, 'A'), b(20, 'B');
        const QByteArray mixed = "multipart/byteranges; boundary=XYZ";
        // The first part agrees with itself, ten bytes for 0-9, but 0-19 was asked. Only comparing
        // it with the request can find this.
        m_server->addServerConfig(craftedLocation(
            "unasked", mixed, part("XYZ", "bytes 0-9/100", a) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "short", mixed, part("XYZ", "bytes 0-19/100", a) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "long", mixed, part("XYZ", "bytes 0-19/100", b + a) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation("extrapart", mixed,
                                                  part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", b) +
                                                      part("XYZ", "bytes 60-79/100", b) + "\r\n--XYZ--\r\n"));
        // The same answer comes however the request reads. When the ranges left are asked again,
        // the part for 0-19 arrives a second time, and the fetch must fail there instead of asking
        // without end.
        m_server->addServerConfig(craftedLocation("missingpart", mixed,
                                                  part("XYZ", "bytes 0-19/100", b) + "\r\n--XYZ--\r\n"));
        // The second body is twenty 'A' bytes, so the parts can be told apart in the result. The
        // closing delimiter ends the answer without a line end, and that is accepted.
        m_server->addServerConfig(craftedLocation(
            "nofinalcrlf", mixed, part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", a + a) + "\r\n--XYZ--"));
        m_server->addServerConfig(craftedLocation(
            "quoted", "multipart/byteranges; boundary=\"Q-1\"",
            part("Q-1", "bytes 0-19/100", b) + part("Q-1", "bytes 40-59/100", b) + "\r\n--Q-1--\r\n"));
        // The body has proper delimiters, but the Content-Type does not name them, so the parts
        // cannot be found.
        m_server->addServerConfig(craftedLocation("noboundary", "multipart/byteranges",
                                                  part("XYZ", "bytes 0-19/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "badrange", mixed, part("XYZ", "bytes x-19/100", b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "reversedrange", mixed,
            part("XYZ", "bytes 19-0/100", b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        // The body has the 20 bytes that 0-19 calls for; the fault lies in the complete length
        // alone, 10, which is not above the last byte, 19.
        m_server->addServerConfig(craftedLocation(
            "shortlength", mixed,
            part("XYZ", "bytes 0-19/10", b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "norange", mixed, part("XYZ", QByteArray(), b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        // The second part has 10 of its 20 bytes and nothing follows. In the next answer both
        // parts are full and just the closing delimiter is missing; both count as having ended too
        // soon.
        m_server->addServerConfig(
            craftedLocation("truncated", mixed, part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", a)));
        m_server->addServerConfig(craftedLocation("noclose", mixed,
                                                  part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", b)));
        // Ends in the middle of a header line, before the blank line that would close the part's
        // headers.
        m_server->addServerConfig(craftedLocation(
            "cutheader", mixed, part("XYZ", "bytes 0-19/100", b) + "\r\n--XYZ\r\nContent-Range: bytes 40-5"));
        // nginx reads its configuration when it starts, so the locations have to be registered
        // before this call.
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

        // Answers for the range 0-19 of a 100-byte resource.
        using Script = ScriptedHttpServer::Script;
        const QByteArray twenty(20, 'C');
        const QByteArray partial = ScriptedHttpServer::response("206 Partial Content", twenty,
                                                                {"Content-Range: bytes 0-19/100"});
        m_script.answer("GET", "/silent", Script{QByteArray(), 0});
        // The body has 20 bytes and the limit is 15 less than the whole answer, so the header and
        // 5 body bytes go out before the server falls silent.
        m_script.answer("GET", "/stops", Script{partial, partial.size() - 15});
        // /stops and /silent-probe stall alike on GET and differ on HEAD: here it is answered,
        // there it is not. The two rows expect different log lines for that reason.
        m_script.answer("HEAD", "/stops", Script{ScriptedHttpServer::response("200 OK", QByteArray()), -1});
        m_script.answer("GET", "/silent-probe", Script{partial, partial.size() - 15});
        m_script.answer("HEAD", "/silent-probe", Script{QByteArray(), 0});
        // 5-24 also counts 20 bytes, so the length agrees and only the Content-Range shows that
        // these are the wrong ones.
        m_script.answer("GET", "/wrong-range",
                        Script{ScriptedHttpServer::response("206 Partial Content", twenty,
                                                            {"Content-Range: bytes 5-24/100"}),
                               -1});
        m_script.answer("GET", "/short-single",
                        Script{ScriptedHttpServer::response("206 Partial Content", QByteArray(10, 'C'),
                                                            {"Content-Range: bytes 0-19/100"}),
                               -1});
        m_script.answer("GET", "/long-single",
                        Script{ScriptedHttpServer::response("206 Partial Content", QByteArray(30, 'C'),
                                                            {"Content-Range: bytes 0-19/100"}),
                               -1});
        // Bytes 0 to 19 need a complete length of at least 20. The body itself has the right size.
        m_script.answer("GET", "/short-length-single",
                        Script{ScriptedHttpServer::response("206 Partial Content", twenty,
                                                            {"Content-Range: bytes 0-19/19"}),
                               -1});
        m_script.answer("GET", "/good-single", Script{partial, -1});
        // Refused, with a body much larger than any read buffer.
        m_script.answer("GET", "/refused-big",
                        Script{ScriptedHttpServer::response("416 Range Not Satisfiable", QByteArray(kRefusedBodySize, 'R'),
                                                            {"Content-Range: bytes */100"}),
                               -1});
        m_script.answer("GET", "/refused-small",
                        Script{ScriptedHttpServer::response("416 Range Not Satisfiable", "no such range",
                                                            {"Content-Range: bytes */100"}),
                               -1});
        // The stated Content-Length is 20 and 10 bytes come, so Qt itself reports the closed
        // connection. /short-single sends as few bytes without stating that length, and its row
        // expects a protocol failure.
        m_script.answer("GET", "/closes-early",
                        Script{ScriptedHttpServer::response("206 Partial Content", QByteArray(10, 'C'),
                                                            {"Content-Range: bytes 0-19/100", "Content-Length: 20"}),
                               -1});
        // The body is not compressed at all; the Content-Encoding header by itself has to be
        // enough for the refusal.
        m_script.answer("GET", "/encoded-range",
                        Script{ScriptedHttpServer::response("206 Partial Content", twenty,
                                                            {"Content-Range: bytes 0-19/100",
                                                             "Content-Encoding: gzip"}),
                               -1});
        m_script.answer("GET", "/encoded-whole",
                        Script{ScriptedHttpServer::response("200 OK", QByteArray(100, 'C'),
                                                            {"Content-Encoding: gzip"}),
                               -1});
        m_script.answer("GET", "/moved", Script{ScriptedHttpServer::response("302 Found", "moved, no Location"), -1});
        // The boundary here is a=b c. To find it the reader has to pass over the charset
        // parameter, match "Boundary" in any case, allow blanks around the equals sign, remove the
        // quotes and drop the backslash of the escape.
        m_script.answer("GET", "/boundary-last",
                        Script{ScriptedHttpServer::response(
                                   "206 Partial Content",
                                   part("a=b c", "bytes 0-19/100", b) + part("a=b c", "bytes 40-59/100", a + a) +
                                       "\r\n--a=b c--\r\n",
                                   {"Content-Type: multipart/byteranges; charset=x; Boundary = \"a\\=b c\""}),
                               -1});
        // One 206 part to a request for 0-19 and 40-59 of a 100-byte resource.
        const auto onePart = [](const QByteArray& body, const QList<QByteArray>& headers) {
            // The type is not multipart, so the answer's own Content-Range has to say which bytes
            // it holds. Leaving that header out of the list gives the answer without one.
            return Script{ScriptedHttpServer::response("206 Partial Content", body,
                                                       QList<QByteArray>{"Content-Type: application/octet-stream"}
                                                           + headers),
                          -1};
        };
        m_script.answer("GET", "/one-part-norange", onePart(QByteArray(60, 'C'), {}));
        m_script.answer("GET", "/one-part-badrange", onePart(QByteArray(60, 'C'), {"Content-Range: bytes x-59/100"}));
        m_script.answer("GET", "/one-part-reversed", onePart(QByteArray(60, 'C'), {"Content-Range: bytes 59-0/100"}));
        // These bytes would serve the second range asked but not the first, and delivery has to
        // start with the first.
        m_script.answer("GET", "/one-part-second", onePart(twenty, {"Content-Range: bytes 40-59/100"}));
        m_script.answer("GET", "/one-part-inside", onePart(QByteArray(10, 'C'), {"Content-Range: bytes 5-14/100"}));
        // Content-Length states the 30 bytes really sent, so the answer is complete as HTTP. It is
        // short only against its Content-Range, which promises 60.
        m_script.answer("GET", "/one-part-short",
                        onePart(QByteArray(30, 'C'), {"Content-Range: bytes 0-59/100", "Content-Length: 30"}));
        m_script.answer("GET", "/one-part-long", onePart(QByteArray(70, 'C'), {"Content-Range: bytes 0-59/100"}));
        // 0-315 calls for 316 bytes and 316 are sent, so the complete length of 100 is the one
        // thing wrong.
        m_script.answer("GET", "/one-part-short-length",
                        onePart(QByteArray(316, 'C'), {"Content-Range: bytes 0-315/100"}));
        m_script.answer("GET", "/first-three", firstThreeRanges);
        // The first request for tenRanges() answered as above; the next
        // answered with the same first three, or with no part.
        m_script.answer("GET", "/first-three-again",
                        [](const ScriptedHttpServer::Request&) { return rangesAnswer(tenRanges().mid(0, 3)); });
        // ... or, asked for several of the ranges left, with the whole file.
        m_script.answer("GET", "/first-three-then-whole", [](const ScriptedHttpServer::Request& request) {
            // A first byte other than 0 marks a follow-up request, so a row using this path has to
            // ask a range starting at 0 first and none later. For five ranges the first three are
            // served, the two left together get the whole file, and each of them alone gets its
            // 206.
            const Ranges asked = rangesOfHeader(request.range);
            if (asked.size() > 1 && asked.first().first() != 0)
                return ScriptedHttpServer::Script{ScriptedHttpServer::response("200 OK", fileContent()), -1};
            return firstThreeRanges(request);
        });
        m_script.answer("GET", "/first-three-then-none", [](const ScriptedHttpServer::Request& request) {
            // The request that starts at byte 0 gets its three ranges. Any other gets a multipart
            // answer made of the closing delimiter and no part.
            if (rangesOfHeader(request.range).first().first() == 0)
                return firstThreeRanges(request);
            return ScriptedHttpServer::Script{
                ScriptedHttpServer::response("206 Partial Content", "\r\n--B3--\r\n",
                                             {"Content-Type: multipart/byteranges; boundary=B3"}),
                -1};
        });
        // Servers that serve one range a request: several answered 416 (as
        // varnish does) or with the whole file; each alone answered 206.
        const auto oneRangeARequest = [](const QByteArray& refusal) {
            // The refusal is captured by value, because the server calls this function long after
            // initTestCase() has returned.
            return [refusal](const ScriptedHttpServer::Request& request) {
                const Ranges asked = rangesOfHeader(request.range);
                if (asked.size() > 1)
                    return ScriptedHttpServer::Script{refusal, -1};
                return rangesAnswer(asked);
            };
        };
        const QByteArray refused = ScriptedHttpServer::response("416 Range Not Satisfiable", QByteArray(),
                                                                {"Content-Range: bytes */1000"});
        m_script.answer("GET", "/several-refused", oneRangeARequest(refused));
        m_script.answer("GET", "/several-whole",
                        oneRangeARequest(ScriptedHttpServer::response("200 OK", fileContent())));
        // ... once the first request was answered with its first three ranges.
        m_script.answer("GET", "/first-three-then-refused", [refused](const ScriptedHttpServer::Request& request) {
            // Follows the pattern of /first-three-then-whole, with a 416 in place of the 200.
            const Ranges asked = rangesOfHeader(request.range);
            if (asked.size() > 1 && asked.first().first() != 0)
                return ScriptedHttpServer::Script{refused, -1};
            return firstThreeRanges(request);
        });
        QVERIFY(m_script.start());

        // Coalesced answers with one part from the lowest to the highest byte asked, FirstOnly
        // with the first range alone; the byte counts in singlePartAnswers_data() rest on this.
        m_coalescing.reset(new SinglePartRangeServer(m_www.path(), SinglePartRangeServer::Coalesced));
        QVERIFY2(m_coalescing->start(), qPrintable(m_coalescing->errorString()));
        m_firstOnly.reset(new SinglePartRangeServer(m_www.path(), SinglePartRangeServer::FirstOnly));
        QVERIFY2(m_firstOnly->start(), qPrintable(m_firstOnly->errorString()));
        m_lighttpd.reset(new LighttpdServer(m_www.path()));
        QVERIFY2(m_lighttpd->start(), qPrintable(m_lighttpd->errorString()));
    }

    // lighttpd as Debian ships it merges ranges that lie near each other
    // into one part, the bytes between them included, and answers only the
    // first ten ranges of a request: every range comes, once, in one
    // request for each ten, and nothing else.
    void lighttpdAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QString>("logLine"); // at level 1; empty: none looked for
        QTest::addColumn<QStringList>("askedAgain"); // at level 4, in this order
        // 100-106 and 150-161 come as one part of 62 bytes, of which 7 + 12 = 19 were asked. Bytes
        // 107-149 have to be dropped. 300-305 comes in a part of its own.
        QTest::newRow("two nearby ranges in one part of two")
            << "file.bin" << Ranges{{100, 106}, {150, 161}, {300, 305}}
            << "sends bytes 100-161 for 2 of the ranges asked" << QStringList();
        QTest::newRow("four ranges in three parts")
            << "file.bin" << Ranges{{100, 106}, {170, 180}, {500, 509}, {900, 909}}
            << "sends bytes 100-180 for 2 of the ranges asked" << QStringList();
        QTest::newRow("ranges apart") << "file.bin" << Ranges{{0, 99}, {400, 499}, {900, 999}} << QString()
                                      << QStringList();
        // The two ranges touch, so the merged part 100-110 holds nothing that was not asked.
        QTest::newRow("adjacent ranges: one part, no multipart") << "file.bin" << Ranges{{100, 106}, {107, 110}}
                                                                 << QString() << QStringList();
        // Three ranges fall into 70000-70099 and two more into 200000-201060, so a part with
        // several ranges has to be followed correctly by another one.
        QTest::newRow("many nearby ranges across a large file")
            << "big.bin"
            << Ranges{{10, 19}, {40, 49}, {70000, 70009}, {70050, 70059}, {70090, 70099}, {200000, 201000},
                      {201050, 201060}}
            << "sends bytes 70000-70099 for 3 of the ranges asked" << QStringList();
        Ranges apart;
        // At ten ranges an answer, 25 are left as 15 and then 5, so the reply asks again twice.
        // The ranges lie 10000 bytes apart, too far to be merged.
        for (quint64 i = 0; i < 25; ++i)
            apart.append(bvo::Range<quint64>(i * 10000, i * 10000 + 9));
        QTest::newRow("25 ranges apart: ten an answer")
            << "big.bin" << apart << QString()
            << QStringList{"held 10 of the 25 ranges asked: the other 15 are asked again",
                           "held 10 of the 15 ranges asked: the other 5 are asked again"};
        Ranges near;
        // The first ten ranges end at byte 459 and come as one merged part. The other five,
        // 500-509 to 700-709, need a second request.
        for (quint64 i = 0; i < 15; ++i)
            near.append(bvo::Range<quint64>(i * 50, i * 50 + 9));
        QTest::newRow("15 nearby ranges: the first ten merged into one part")
            << "file.bin" << near << QString()
            << QStringList{"held 10 of the 15 ranges asked: the other 5 are asked again"};
    }

    void lighttpdAnswers()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(QString, logLine);
        QFETCH(QStringList, askedAgain);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QByteArray content = path == "big.bin" ? bigFileContent() : fileContent();
        // Runs the fetch twice, once with 0, the value a reply reports by default, and once with
        // 64 bytes, which spreads part headers and bodies over many reads.
        for (int readBufferSize : {0, 64}) {
            MultiRangeHttpReply reply(&manager, m_lighttpd->url(path), ranges, quint64(content.size()));
            reply.setReadBufferSize(readBufferSize);
            Consumer consumer(&reply);
            reply.start();
            QVERIFY(consumer.waitForEnd());
            QVERIFY2(consumer.errors == 0, qPrintable(reply.errorString()));
            QCOMPARE(consumer.finished, 1);
            QCOMPARE(consumer.data, rangesOf(content, ranges));
        }
        // The log covers both fetches, so neither may have fallen back to asking one range a
        // request.
        QVERIFY2(!log.contains("Using multiple single ranges request instead"), "one request each");
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine, 1), qPrintable(log.messages().join('\n')));
        // Each fetch (two) asked again as often as it says.
        QStringList seen;
        for (const QString& message : log.messages(4)) {
            if (message.contains(" are asked again"))
                seen << message;
        }
        // The count is checked before the loop. For a row without repeats seen is then empty and
        // the modulo below, which would divide by zero, is not reached.
        QCOMPARE(seen.size(), 2 * askedAgain.size());
        // The two fetches log one after the other, so the expected lines repeat: for 25 ranges the
        // indices run 0, 1, 0, 1.
        for (int i = 0; i < seen.size(); ++i)
            QVERIFY2(seen.at(i).contains(askedAgain.at(i % askedAgain.size())), qPrintable(seen.join('\n')));
        QVERIFY2(!monitor.hasFailedRequests(), "every answer was used");
    }

    // A server that answers several ranges with one part: each range the
    // part holds is taken from it, in the order asked; the others are asked
    // again in the next request. `sent`: the body bytes of every answer.
    void singlePartAnswers_data()
    {
        QTest::addColumn<bool>("coalescing");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QStringList>("rangeHeaders");
        QTest::addColumn<qint64>("sent");
        // The part runs from 0 to 299, so 300 bytes are sent for the 200 asked.
        QTest::newRow("coalesced, two ranges") << true << Ranges{{0, 99}, {200, 299}}
                                               << QStringList{"bytes=0-99,200-299"} << qint64(300);
        QTest::newRow("coalesced, three ranges")
            << true << Ranges{{100, 199}, {400, 499}, {900, 999}} << QStringList{"bytes=100-199,400-499,900-999"}
            << qint64(900);
        QTest::newRow("coalesced, adjacent ranges") << true << Ranges{{0, 9}, {10, 19}}
                                                    << QStringList{"bytes=0-9,10-19"} << qint64(20);
        // The first part covers 0-999, but 900-999 was asked first. Byte 0 and 500-510 pass by
        // before it and cannot be delivered yet, so they are asked again. The second part covers
        // 0-510, which makes 1000 + 511 bytes.
        QTest::newRow("coalesced, ranges out of file order")
            << true << Ranges{{900, 999}, {0, 0}, {500, 510}}
            << QStringList{"bytes=900-999,0-0,500-510", "bytes=0-0,500-510"} << qint64(1000 + 511);
        // One range comes with each answer, so no byte is sent in vain: 100 + 100 for two ranges,
        // over two requests.
        QTest::newRow("first range only, two ranges")
            << false << Ranges{{0, 99}, {200, 299}} << QStringList{"bytes=0-99,200-299", "bytes=200-299"}
            << qint64(200);
        QTest::newRow("first range only, three ranges")
            << false << Ranges{{100, 199}, {400, 499}, {900, 999}}
            << QStringList{"bytes=100-199,400-499,900-999", "bytes=400-499,900-999", "bytes=900-999"} << qint64(300);
    }

    void singlePartAnswers()
    {
        QFETCH(bool, coalescing);
        QFETCH(Ranges, ranges);
        QFETCH(QStringList, rangeHeaders);
        QFETCH(qint64, sent);
        SinglePartRangeServer& server = coalescing ? *m_coalescing : *m_firstOnly;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        // Both servers live for the whole run and earlier rows used them too, so only requests
        // after this count belong to this fetch.
        const int before = server.requests().size();
        MultiRangeHttpReply reply(&manager, server.url("file.bin"), ranges, kFileSize);
        reply.setReadBufferSize(64); // parts cross many reads
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, expectedBytes(ranges));
        QVERIFY2(!monitor.hasFailedRequests(), "every answer was used");

        // The client can be done before the server has recorded the request, so the list is read
        // only after the expected number is there.
        QVERIFY(server.waitForRequests(before + rangeHeaders.size()));
        QStringList headers;
        qint64 sentBytes = 0;
        for (const SinglePartRangeServer::Request& request : server.requests().mid(before)) {
            headers << QString::fromLatin1(request.range);
            QCOMPARE(request.status, 206);
            // Adds up body bytes over all answers of the fetch. A needless repeat would show here
            // even if the delivered data were right.
            sentBytes += request.sent;
        }
        QCOMPARE(headers, rangeHeaders);
        QCOMPARE(sentBytes, sent);
    }

    // A server that answers only the first three ranges of each request,
    // closing its multipart answer after them: those are taken, the others
    // asked again, until every range came, each once and in the order
    // asked. Read a byte at a time, or as the pack downloaders read: nothing
    // of a range until all of it came.
    void fewerRangesThanAsked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QStringList>("rangeHeaders");
        QTest::addColumn<int>("askedAgain"); // times the ranges left were asked in one request
        // 10 ranges are left as 7, 4 and 1, so four requests go out and three of them repeat
        // ranges. The last asks for a single range and gets a plain 206 without parts.
        QTest::newRow("ten ranges") << "first-three" << tenRanges()
                                    << QStringList{"bytes=0-9,97-106,194-203,291-300,388-397,485-494,582-591,679-688,"
                                                   "776-785,873-882",
                                                   "bytes=291-300,388-397,485-494,582-591,679-688,776-785,873-882",
                                                   "bytes=582-591,679-688,776-785,873-882", "bytes=873-882"}
                                    << 3;
        QTest::newRow("four ranges: the last one alone")
            << "first-three" << Ranges{{0, 9}, {100, 109}, {200, 209}, {300, 309}}
            << QStringList{"bytes=0-9,100-109,200-209,300-309", "bytes=300-309"} << 1;
        // The ranges left keep the order asked: 100-109 and 300-309 follow although they lie
        // before and between ranges already delivered.
        QTest::newRow("ranges out of file order")
            << "first-three" << Ranges{{900, 909}, {0, 9}, {500, 509}, {100, 109}, {300, 309}}
            << QStringList{"bytes=900-909,0-9,500-509,100-109,300-309", "bytes=100-109,300-309"} << 1;
        // The fall-back to one request a range starts from the first range
        // not delivered.
        QTest::newRow("the ranges left answered with the whole file")
            << "first-three-then-whole" << Ranges{{0, 9}, {100, 109}, {200, 209}, {300, 309}, {400, 409}}
            << QStringList{"bytes=0-9,100-109,200-209,300-309,400-409", "bytes=300-309,400-409", "bytes=300-309",
                           "bytes=400-409"}
            << 1;
    }

    void fewerRangesThanAsked()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(QStringList, rangeHeaders);
        QFETCH(int, askedAgain);
        // Each range in these rows has 10 bytes. With records of 10 the consumer takes nothing
        // until a full range is there; with 1 it takes bytes as they come.
        for (const qint64 record : {1, 10}) {
            LogCapture log;
            NetworkRequestsMonitoring monitor;
            NetworkAccessManager manager(&monitor);
            const int before = m_script.requests().size();
            MultiRangeHttpReply reply(&manager, m_script.url(path), ranges, kFileSize);
            RecordConsumer consumer(&reply, qint64(MultiRangeHttpReply::totalRangeSize(ranges)), record);
            reply.start();
            QVERIFY2(consumer.waitForEnd(10000), "the fetch stalled");
            QVERIFY2(consumer.errors == 0, qPrintable(reply.errorString()));
            QCOMPARE(consumer.data, expectedBytes(ranges));
            // The consumer stops waiting at the last byte, and finished() may follow only after
            // the event loop has run again.
            QTRY_COMPARE(consumer.finished, 1);
            QStringList sent;
            for (const ScriptedHttpServer::Request& request : m_script.requests().mid(before))
                sent << QString::fromLatin1(request.range);
            QCOMPARE(sent, rangeHeaders);
            // Counted at level 4, and limited to this pass because the log is created inside the
            // loop.
            QCOMPARE(log.count(" are asked again", 4), askedAgain);
            QVERIFY2(!monitor.hasFailedRequests(), "every answer was used");
        }
    }

    // A server that serves one range a request and answers a request for
    // several with 416 or with the whole file: the ranges not delivered yet
    // are asked one a request, in the order asked, and the fetch says why
    // once. A 416 to one range stays a failure (see failures()).
    void oneRangeARequest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QStringList>("rangeHeaders");
        QTest::addColumn<QString>("logLine"); // at level 4, once
        const Ranges three{{0, 99}, {200, 299}, {400, 499}};
        // The request for all three goes out once and is refused; then each range is asked alone,
        // from the first on, as none was delivered.
        const QStringList threeAlone{"bytes=0-99,200-299,400-499", "bytes=0-99", "bytes=200-299", "bytes=400-499"};
        QTest::newRow("416 to several ranges")
            << "several-refused" << three << threeAlone
            << "/several-refused answered 416 to a request of 3 ranges: they are asked one a request";
        QTest::newRow("200 to several ranges")
            << "several-whole" << three << threeAlone
            << "Http response status is 200 - expected 206 - Http Ranges are certainly not fully supported by the "
               "server. Using multiple single ranges request instead";
        // The first three ranges are not asked again after the refusal: only 300-309 and 400-409
        // go out alone, and the log speaks of 2 ranges.
        QTest::newRow("416 to the ranges left after an answer that held three")
            << "first-three-then-refused" << Ranges{{0, 9}, {100, 109}, {200, 209}, {300, 309}, {400, 409}}
            << QStringList{"bytes=0-9,100-109,200-209,300-309,400-409", "bytes=300-309,400-409", "bytes=300-309",
                           "bytes=400-409"}
            << "answered 416 to a request of 2 ranges: they are asked one a request";
    }

    void oneRangeARequest()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(QStringList, rangeHeaders);
        QFETCH(QString, logLine);
        for (const qint64 record : {1, 10}) {
            LogCapture log;
            NetworkRequestsMonitoring monitor;
            NetworkAccessManager manager(&monitor);
            const int before = m_script.requests().size();
            MultiRangeHttpReply reply(&manager, m_script.url(path), ranges, kFileSize);
            RecordConsumer consumer(&reply, qint64(MultiRangeHttpReply::totalRangeSize(ranges)), record);
            reply.start();
            QVERIFY2(consumer.waitForEnd(10000), "the fetch stalled");
            QVERIFY2(consumer.errors == 0, qPrintable(reply.errorString()));
            QCOMPARE(consumer.data, expectedBytes(ranges));
            QTRY_COMPARE(consumer.finished, 1);
            // isFinished() has to agree with the signal; checkFailure() tests the opposite for
            // failed fetches.
            QVERIFY(reply.isFinished());
            QStringList sent;
            for (const ScriptedHttpServer::Request& request : m_script.requests().mid(before))
                sent << QString::fromLatin1(request.range);
            QCOMPARE(sent, rangeHeaders);
            // Exactly one line for the whole fetch, not one for each range asked alone.
            QVERIFY2(log.count(logLine, 4) == 1, qPrintable(log.messages().join('\n')));
            QVERIFY2(!monitor.hasFailedRequests(), "the answer refused was followed by the ranges asked again");
        }
    }

    // ... until an answer holds none of the ranges left: the fetch fails, as
    // for any answer that does not hold what was asked, having delivered
    // the ranges that came.
    void noneOfTheRangesLeft_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logLine");
        // The second request starts with 291-300, the fourth range, and is answered with 0-9
        // again. Taking that part would deliver bytes twice and in the wrong place.
        QTest::newRow("the first three again") << "first-three-again" << "sends bytes 0-9 for the range 291-300 asked";
        // Three of the ten ranges came with the first answer, so 7 were asked in the request that
        // got no part.
        QTest::newRow("a multipart answer without part") << "first-three-then-none"
                                                         << "holds none of the 7 ranges asked";
    }

    void noneOfTheRangesLeft()
    {
        QFETCH(QString, path);
        QFETCH(QString, logLine);
        const Ranges ranges = tenRanges();
        for (const qint64 record : {1, 10}) {
            LogCapture log;
            NetworkRequestsMonitoring monitor;
            NetworkAccessManager manager(&monitor);
            MultiRangeHttpReply reply(&manager, m_script.url(path), ranges, kFileSize);
            RecordConsumer consumer(&reply, qint64(MultiRangeHttpReply::totalRangeSize(ranges)), record);
            reply.start();
            QVERIFY2(consumer.waitForEnd(10000), "the fetch stalled");
            QCOMPARE(consumer.errors, 1);
            QCOMPARE(int(consumer.lastError), int(QNetworkReply::ProtocolFailure));
            QVERIFY2(log.contains(logLine, 5), qPrintable(log.messages().join('\n')));
            QVERIFY2(reply.errorString().contains(logLine), qPrintable(reply.errorString()));
            // The 30 bytes of the first three ranges stay delivered. The failure concerns what is
            // missing and takes nothing back.
            QCOMPARE(consumer.data, expectedBytes(Ranges{ranges.at(0), ranges.at(1), ranges.at(2)}));
            // waitForEnd() returns as soon as an error is counted, so this leaves time for a
            // finished() that must not come.
            QTest::qWait(100);
            QCOMPARE(consumer.finished, 0);
            QVERIFY2(monitor.hasFailedRequests(), "a refused answer is a failed download");
        }
    }

    void fetch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QStringList>("rangeHeaders");
        QTest::addColumn<QString>("logLine");

        // The range covers all of kFileSize, so the file is asked without a Range header. The
        // server's log shows that as an empty string.
        QTest::newRow("whole file, no Range header") << "file.bin" << Ranges{{0, kFileSize - 1}} << QStringList{""}
                                                     << QString();
        QTest::newRow("one range") << "file.bin" << Ranges{{100, 199}} << QStringList{"bytes=100-199"} << QString();
        // The log line shows that the third part of a single answer was reached, rather than three
        // answers being put together.
        QTest::newRow("three ranges in one request")
            << "file.bin" << Ranges{{0, 99}, {200, 299}, {400, 499}} << QStringList{"bytes=0-99,200-299,400-499"}
            << "Starting segment 3";
        QTest::newRow("ranges out of file order")
            << "file.bin" << Ranges{{900, 999}, {0, 0}, {500, 510}} << QStringList{"bytes=900-999,0-0,500-510"}
            << QString();
        // The data is compared with the plain file, so this row passes only if the reply does not
        // let the server compress.
        QTest::newRow("compressing server, whole file")
            << "gzip/file.bin" << Ranges{{0, kFileSize - 1}} << QStringList{""} << QString();
        QTest::newRow("compressing server, one range")
            << "gzip/file.bin" << Ranges{{100, 199}} << QStringList{"bytes=100-199"} << QString();
        QTest::newRow("compressing server, three ranges")
            << "gzip/file.bin" << Ranges{{0, 99}, {200, 299}, {400, 499}} << QStringList{"bytes=0-99,200-299,400-499"}
            << "Starting segment 3";
        // The request for several ranges is answered with 200, so the three ranges are asked again
        // one by one, four requests in all.
        QTest::newRow("server without multi-range")
            << "single-range/file.bin" << Ranges{{0, 99}, {200, 299}, {400, 499}}
            << QStringList{"bytes=0-99,200-299,400-499", "bytes=0-99", "bytes=200-299", "bytes=400-499"}
            << "Http response status is 200 - expected 206 - Http Ranges are certainly not fully supported by the "
               "server. Using multiple single ranges request instead";
    }

    void fetch()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(QStringList, rangeHeaders);
        QFETCH(QString, logLine);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const int before = requestsFor("/" + path).size();
        MultiRangeHttpReply reply(&manager, m_server->url(path), ranges, kFileSize);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QVERIFY(reply.isFinished());
        QCOMPARE(consumer.data, expectedBytes(ranges));
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(logLine));

        QVERIFY(m_server->waitForRequests(before + rangeHeaders.size()));
        QStringList sent;
        // Compares the whole list in order, so an extra request that is already recorded fails the
        // test as a missing one does.
        for (const auto& request : requestsFor("/" + path).mid(before))
            sent.append(request.range);
        QCOMPARE(sent, rangeHeaders);
    }

    // Hostile answers: each fetch ends with its error and the reason in the
    // log, never with finished(). "script:" rows talk to the scripted server.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine");
        // The prepared answers are written for these two lists and a size of 100, which failures()
        // passes on.
        const Ranges two{{0, 19}, {40, 59}};
        const Ranges one{{0, 19}};
        const int protocol = int(QNetworkReply::ProtocolFailure);
        const int timedOut = int(QNetworkReply::TimeoutError);
        QTest::newRow("404, several ranges") << "status/404" << two << int(QNetworkReply::ContentNotFoundError)
                                             << "Http response status is 404 - expected 206";
        QTest::newRow("404, one range") << "status/404" << one << int(QNetworkReply::ContentNotFoundError)
                                        << "Http response status is 404 - expected 206";
        QTest::newRow("500, several ranges") << "status/500" << two << int(QNetworkReply::InternalServerError)
                                             << "Http response status is 500 - expected 206";
        QTest::newRow("302 without Location, several ranges")
            << "script:moved" << two << protocol << "Http response status is 302 - expected 206";
        QTest::newRow("302 without Location, one range")
            << "script:moved" << one << protocol << "Http response status is 302 - expected 206";
        QTest::newRow("redirect to file:") << "redirect-file" << two << protocol
                                           << "refused: only http and https redirects are followed";
        QTest::newRow("endless redirects") << "redirect/20/file.bin" << two << int(QNetworkReply::TooManyRedirectsError)
                                           << "Too many redirects for";
        const int noRanges = int(QNetworkReply::OperationNotImplementedError);
        // A single range cannot be split further, so a 200 ends the fetch at once. The next row
        // asks two ranges: the 200 first leads to asking them alone, and the 200 to the first of
        // those ends it.
        QTest::newRow("200 to a single range") << "no-ranges/file.bin" << one << noRanges
                                               << "Http response status is 200 - expected 206";
        QTest::newRow("200 to every range") << "no-ranges/file.bin" << two << noRanges
                                            << "Http response status is 200 - expected 206";
        const QString encoded = "is encoded (Content-Encoding: gzip) though identity was asked: the server must "
                                "send the published bytes as they are";
        QTest::newRow("206 encoded, one range") << "script:encoded-range" << one << protocol << encoded;
        QTest::newRow("200 encoded, several ranges") << "script:encoded-whole" << two << protocol << encoded;
        QTest::newRow("206 without boundary")
            << "crafted/noboundary" << two << protocol
            << "has no multipart boundary: Content-Type \"multipart/byteranges\" names no boundary";
        QTest::newRow("one part without Content-Range")
            << "script:one-part-norange" << two << protocol
            << "is one part without Content-Range: Content-Type \"application/octet-stream\" names no boundary";
        QTest::newRow("one part, unreadable Content-Range")
            << "script:one-part-badrange" << two << protocol << "holds an unreadable Content-Range \"bytes x-59/100\"";
        QTest::newRow("one part, reversed Content-Range")
            << "script:one-part-reversed" << two << protocol << "holds an unreadable Content-Range \"bytes 59-0/100\"";
        QTest::newRow("one part, complete length not above its last byte")
            << "script:one-part-short-length" << two << protocol
            << "holds an unreadable Content-Range \"bytes 0-315/100\": its complete length, 100, is not above its "
               "last byte, 315";
        // Two parts that do not hold 0-19 are tried: one lies behind it, and the next row's 5-14
        // lies inside it and covers only some of its bytes.
        QTest::newRow("one part without the first range")
            << "script:one-part-second" << two << protocol
            << "holds \"bytes 40-59/100\", which does not hold the first range asked, 0-19";
        QTest::newRow("one part inside the first range")
            << "script:one-part-inside" << two << protocol
            << "holds \"bytes 5-14/100\", which does not hold the first range asked, 0-19";
        // The 30 bytes sent include the whole first range, 0-19, so the fault appears only when
        // the answer ends before reaching 40-59.
        QTest::newRow("one part shorter than its Content-Range")
            << "script:one-part-short" << two << protocol << "ended after 30 of the 60 bytes of its Content-Range";
        QTest::newRow("one part longer than its Content-Range")
            << "script:one-part-long" << two << protocol << "is longer than the 60 bytes of its Content-Range";
        QTest::newRow("unreadable Content-Range") << "crafted/badrange" << two << protocol
                                                  << "Http protocol not fully implemented Content-Range: bytes x-19/100";
        QTest::newRow("reversed Content-Range") << "crafted/reversedrange" << two << protocol
                                                << "Http protocol not fully implemented";
        QTest::newRow("part whose complete length is not above its last byte")
            << "crafted/shortlength" << two << protocol
            << "Http protocol not fully implemented Content-Range: bytes 0-19/10 - its complete length, 10, is not "
               "above its last byte, 19";
        QTest::newRow("part without Content-Range") << "crafted/norange" << two << protocol
                                                    << "has a part without Content-Range";
        QTest::newRow("part for a range not asked") << "crafted/unasked" << two << protocol
                                                    << "sends bytes 0-9 for the range 0-19 asked";
        QTest::newRow("part shorter than its Content-Range")
            << "crafted/short" << two << protocol << "has a part 0 whose size differs from its Content-Range";
        QTest::newRow("part longer than its Content-Range")
            << "crafted/long" << two << protocol << "has a part 0 whose size differs from its Content-Range";
        QTest::newRow("more parts than ranges") << "crafted/extrapart" << two << protocol
                                                << "has more parts than the 2 ranges asked";
        // Asks a third range so that two are left after the first answer. The repeat brings 0-19
        // once more, where 40-59 was due.
        QTest::newRow("fewer parts than ranges, the same part for the rest")
            << "crafted/missingpart" << Ranges{{0, 19}, {40, 59}, {60, 79}} << protocol
            << "sends bytes 0-19 for the range 40-59 asked";
        QTest::newRow("body ends inside a part") << "crafted/truncated" << two << protocol
                                                 << "ended before its last part";
        QTest::newRow("no closing delimiter") << "crafted/noclose" << two << protocol << "ended before its last part";
        QTest::newRow("body ends inside a part header") << "crafted/cutheader" << two << protocol
                                                        << "Http protocol not fully implemented";
        QTest::newRow("wrong single Content-Range") << "script:wrong-range" << one << protocol
                                                    << "holds \"bytes 5-24/100\" - expected \"bytes 0-19/...\"";
        QTest::newRow("single Content-Range, complete length not above its last byte")
            << "script:short-length-single" << one << protocol
            << "holds an unreadable Content-Range \"bytes 0-19/19\": its complete length, 19, is not above its last "
               "byte, 19";
        // The body of 4 MiB does not fit any read buffer here, so waiting for it to arrive in full
        // would not end. The fetch has to fail on the status.
        QTest::newRow("416 with a body larger than the read buffer, one range")
            << "script:refused-big" << one << int(QNetworkReply::UnknownContentError)
            << "Http response status is 416 - expected 206";
        // Several ranges refused: asked one a request, the first refused too.
        QTest::newRow("416 with a body larger than the read buffer, several ranges, then the first alone")
            << "script:refused-big" << two << int(QNetworkReply::UnknownContentError)
            << "Http response status is 416 - expected 206";
        QTest::newRow("416 with a small body, several ranges, then the first alone")
            << "script:refused-small" << two << int(QNetworkReply::UnknownContentError)
            << "Http response status is 416 - expected 206";
        QTest::newRow("single answer too short") << "script:short-single" << one << protocol
                                                 << "ended after 10 of the 20 bytes asked";
        QTest::newRow("single answer too long") << "script:long-single" << one << protocol
                                                << "is longer than the 20 bytes asked";
        QTest::newRow("silent server") << "script:silent" << two << timedOut
                                       << "did not answer within 400 ms, aborting watched request";
        // The answer had begun, so the fetch ends through the checks for a stalled transfer, not
        // through the 400 ms limit for a first answer.
        QTest::newRow("server stops mid-body") << "script:stops" << one << timedOut
                                               << "sent nothing for 4 checks, aborting watched request";
        QTest::newRow("silent probe") << "script:silent-probe" << one << timedOut
                                      << "did not answer, aborting watched request";
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        // The last argument makes the consumer read at once; cutShortAnswers() passes true to run
        // the same checks with one that waits.
        checkFailure(path, ranges, 100, code, logLine, false);
    }

    // A refused answer is dropped at once, whatever its body: however many
    // came before, the next fetch from the host gets a connection and ends.
    // Qt keeps six connections to a host: one refused answer more than that.
    void refusedAnswersHoldNoConnection()
    {
        NetworkRequestsMonitoring monitor;
        // One manager serves all the fetches, as the connections to a host are kept by the
        // manager. A new one for each fetch would hide a connection that is still held.
        NetworkAccessManager manager(&monitor);
        for (int i = 1; i <= 7; ++i) {
            MultiRangeHttpReply reply(&manager, m_script.url("refused-big"), Ranges{{0, 19}, {40, 59}}, 100);
            Consumer consumer(&reply);
            reply.start();
            // If each refused answer kept its connection, six would be taken and the seventh fetch
            // would wait for a free one, so the time-out tells which fetch hung.
            QVERIFY2(consumer.waitForEnd(5000), qPrintable(QString("refused fetch %1 never ended").arg(i)));
            QCOMPARE(consumer.errors, 1);
            QCOMPARE(int(consumer.lastError), int(QNetworkReply::UnknownContentError));
        }
        // Uses the same host and manager after the refusals, to show that a good answer still gets
        // through.
        MultiRangeHttpReply reply(&manager, m_script.url("good-single"), Ranges{{0, 19}}, 100);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY2(consumer.waitForEnd(5000), "the fetch after the refused ones never ended");
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, QByteArray(20, 'C'));
    }

    // Answers cut short, read by a consumer that waits for whole ranges:
    // each fails with its reason as soon as the answer has ended, instead of
    // leaving the consumer waiting for bytes that will never come.
    void cutShortAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<quint64>("fileSize");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine");
        const int protocol = int(QNetworkReply::ProtocolFailure);
        // file.bin holds kFileSize bytes; these fetches believe it longer.
        const quint64 longer = kFileSize + 100;
        QTest::newRow("whole file asked, 200 with fewer bytes")
            << "file.bin" << Ranges{{0, longer - 1}} << longer << protocol
            << QString("ended after %1 of the %2 bytes asked").arg(kFileSize).arg(longer);
        // The server cuts the range at the end of the file and answers 500-999/1000 where 500-1099
        // was asked. The reply has to notice this from the header, as the body agrees with it.
        QTest::newRow("one range past the end, 206 for less")
            << "file.bin" << Ranges{{500, longer - 1}} << longer << protocol
            << QString("holds \"bytes 500-%1/%2\"").arg(kFileSize - 1).arg(kFileSize);
        // The first range, 0-99, is sound; the second part ends at 999 instead of 1099. A consumer
        // waiting for 250 bytes would see 150 at most.
        QTest::newRow("multipart, last range past the end")
            << "file.bin" << Ranges{{0, 99}, {950, longer - 1}} << longer << protocol
            << QString("sends bytes 950-%1 for the range 950-%2 asked").arg(kFileSize - 1).arg(longer - 1);
        QTest::newRow("body shorter than Content-Length, then close")
            << "script:closes-early" << Ranges{{0, 19}} << quint64(100) << int(QNetworkReply::RemoteHostClosedError)
            << "Request failed: RemoteHostClosedError";
        QTest::newRow("multipart stops mid-part") << "crafted/truncated" << Ranges{{0, 19}, {40, 59}} << quint64(100)
                                                  << protocol << "ended before its last part";
    }

    void cutShortAnswers()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(quint64, fileSize);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        // The patient consumer reads nothing before all bytes are there, so these fetches have to
        // fail without a read to push them on.
        checkFailure(path, ranges, fileSize, code, logLine, true);
    }

    // Answers that are sound, if unusual.
    void craftedAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("quoted boundary") << "crafted/quoted" << QByteArray(40, 'B');
        // Twenty 'B' and then twenty 'A' shows that the parts kept their order and that no byte of
        // a delimiter slipped into the data.
        QTest::newRow("closing delimiter without its CRLF") << "crafted/nofinalcrlf"
                                                            << QByteArray(20, 'B') + QByteArray(20, 'A');
        QTest::newRow("boundary after another parameter, quoted, escaped")
            << "script:boundary-last" << QByteArray(20, 'B') + QByteArray(20, 'A');
    }

    void craftedAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QUrl url = path.startsWith("script:") ? m_script.url(path.mid(7)) : m_server->url(path);
        MultiRangeHttpReply reply(&manager, url, Ranges{{0, 19}, {40, 59}}, 100);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, bytes);
    }

    // A redirect is followed with the Range header sent again.
    void redirectedRanges_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QString>("rangeHeader");
        QTest::newRow("several ranges") << Ranges{{0, 99}, {200, 299}} << "bytes=0-99,200-299";
        QTest::newRow("one range") << Ranges{{100, 199}} << "bytes=100-199";
    }

    void redirectedRanges()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QString, rangeHeader);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        // Counts requests for the target itself. The redirecting address has another URI and is
        // left out by requestsFor().
        const int before = requestsFor("/file.bin").size();
        MultiRangeHttpReply reply(&manager, m_server->url("redirect/2/file.bin"), ranges, kFileSize);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, expectedBytes(ranges));
        QVERIFY2(!monitor.hasFailedRequests(), "a redirect followed is no failed download");
        QVERIFY(m_server->waitForRequests(before + 1));
        const auto sent = requestsFor("/file.bin").mid(before);
        // One request reaches the file, and it carries the full Range header: the redirect neither
        // lost the header nor led to a second fetch.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().range, rangeHeader);
    }

    void readBufferSizeApplies()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("single-range/file.bin"), Ranges{{0, 9}, {20, 29}},
                                  kFileSize);
        // Before start() the reply reports 0, and the size set below is still reported once the
        // fetch has begun.
        QCOMPARE(reply.readBufferSize(), 0);
        reply.setReadBufferSize(4096);
        Consumer consumer(&reply);
        reply.start();
        QCOMPARE(reply.readBufferSize(), 4096);
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.data, expectedBytes(Ranges{{0, 9}, {20, 29}}));
    }

    // Part headers that fill a small read buffer must not stop the transfer.
    void manyPartsThroughSmallReadBuffer()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        Ranges ranges;
        // Gives 0-4, 10-14 and so on to 990-994: 100 ranges of 5 bytes. Each part carries far more
        // header than data, so a buffer of 512 bytes is soon full of headers alone, and they have
        // to be consumed without waiting for a reader.
        for (quint64 first = 0; first + 5 <= kFileSize; first += 10)
            ranges.append(bvo::Range<quint64>(first, first + 4));
        MultiRangeHttpReply reply(&manager, m_server->url("file.bin"), ranges, kFileSize);
        reply.setReadBufferSize(512);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY2(consumer.waitForEnd(), "the transfer stalled");
        QCOMPARE(consumer.errors, 0);
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, expectedBytes(ranges));
    }

    // A consumer that leaves bytes unread while it waits for a whole record
    // must still get the rest: the read buffer bounds what is held, it
    // never stops the transfer.
    void waitingConsumerNeverStalls_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("readBuffer");
        // A buffer of 4096 holds one record of 3000 and 1096 bytes of the next. The consumer
        // leaves those unread, and the reply still has to fetch more.
        QTest::newRow("whole file") << Ranges{{0, kBigFileSize - 1}} << 3000 << 4096;
        // Starts at 1 and ends one byte early, so it is a real range request and not the whole
        // file of the row before.
        QTest::newRow("one range") << Ranges{{1, kBigFileSize - 2}} << 3000 << 4096;
        QTest::newRow("two ranges") << Ranges{{0, 99999}, {150000, kBigFileSize - 1}} << 3000 << 4096;
        // Only 96 bytes fit beside a full record, which leaves the reply the least room to go on.
        QTest::newRow("records nearly as large as the buffer") << Ranges{{0, kBigFileSize - 1}} << 4000 << 4096;
    }

    void waitingConsumerNeverStalls()
    {
        QFETCH(Ranges, ranges);
        QFETCH(int, record);
        QFETCH(int, readBuffer);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("big.bin"), ranges, kBigFileSize);
        reply.setReadBufferSize(readBuffer);
        RecordConsumer consumer(&reply, qint64(MultiRangeHttpReply::totalRangeSize(ranges)), record);
        reply.start();
        QVERIFY2(consumer.waitForEnd(10000), "the transfer stalled");
        QCOMPARE(consumer.errors, 0);
        const QByteArray expected = expectedBigBytes(ranges);
        // The sizes are compared first, so that lost bytes are reported as a number before the
        // contents are compared.
        QCOMPARE(consumer.data.size(), expected.size());
        QVERIFY(consumer.data == expected);
    }

    // Bytes that arrive while nobody reads are capped near the read buffer:
    // a slow reader (a slow disk behind a decoder) slows the transfer
    // instead of growing what the process holds; reading on brings the rest.
    void unreadBytesStayBounded_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("whole file") << Ranges{{0, kBigFileSize - 1}};
        QTest::newRow("two ranges") << Ranges{{0, 99999}, {150000, kBigFileSize - 1}};
    }

    void unreadBytesStayBounded()
    {
        QFETCH(Ranges, ranges);
        const int readBuffer = 4096;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("big.bin"), ranges, kBigFileSize);
        reply.setReadBufferSize(readBuffer);
        reply.start();
        // No consumer exists yet. The event loop runs for half a second so that data can arrive
        // while nobody reads.
        QTest::qWait(500);
        const qint64 held = reply.bytesAvailable();
        // The limit is 16 * 4096 = 65536 bytes, far below the 307200 of the file, so a reply that
        // kept taking data would be over it. More than 0 shows that the transfer had started.
        QVERIFY2(held > 0 && held <= 16 * readBuffer, qPrintable(QString::number(held)));
        // A waitFor of 1 turns the 10 ms poll on. The bytes already held may bring no new
        // readyRead, and without the poll nobody would start reading them.
        Consumer consumer(&reply, 1);
        QVERIFY2(consumer.waitForEnd(10000), "the transfer stalled");
        QCOMPARE(consumer.errors, 0);
        QVERIFY(consumer.data == expectedBigBytes(ranges));
    }

    // A consumer that never asks for more than is available still gets
    // the rest: a bounded read buffer must learn that it was emptied.
    void exactReadsNeverStall_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<int>("readBuffer");
        QTest::newRow("whole file") << Ranges{{0, kBigFileSize - 1}} << 4096;
        QTest::newRow("one range") << Ranges{{1, kBigFileSize - 2}} << 4096;
        QTest::newRow("two ranges") << Ranges{{0, 99999}, {150000, kBigFileSize - 1}} << 4096;
        // -1 is a mark of this table: exactReadsNeverStall() then leaves setReadBufferSize()
        // uncalled and the reply keeps its own default.
        QTest::newRow("two ranges, default buffer") << Ranges{{0, 99999}, {150000, kBigFileSize - 1}} << -1;
    }

    void exactReadsNeverStall()
    {
        QFETCH(Ranges, ranges);
        QFETCH(int, readBuffer);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("big.bin"), ranges, kBigFileSize);
        if (readBuffer >= 0)
            reply.setReadBufferSize(readBuffer);
        // With waitFor 0 there is no poll, so the reply itself has to signal again after its
        // buffer was emptied by reads of exactly the size it reported.
        Consumer consumer(&reply, 0, true);
        reply.start();
        QVERIFY2(consumer.waitForEnd(10000), "the transfer stalled");
        QCOMPARE(consumer.errors, 0);
        QVERIFY(consumer.data == expectedBigBytes(ranges));
    }

    void rangeHeader()
    {
        LogCapture log;
        QNetworkRequest request;
        // Sets the header on a bare request, without a reply or a server, and logs the same text
        // at level 0.
        bvo::osmero::bv_httpRequestSetMultiRange(request, Ranges{{0, 99}, {200, 299}, {400, 499}});
        QCOMPARE(request.rawHeader("Range"), QByteArray("bytes=0-99,200-299,400-499"));
        QVERIFY(log.contains("bytes=0-99,200-299,400-499", 0));
        // Ends are inclusive, so 0-99 and 200-299 count 100 bytes each.
        QCOMPARE(MultiRangeHttpReply::totalRangeSize(Ranges{{0, 99}, {200, 299}}), quint64(200));
    }
};

// The replies, timers and local servers need a running event loop, so an application object is
// created, though without a GUI.
QTEST_GUILESS_MAIN(tst_MultiRangeHttpReply)
#include "tst_MultiRangeHttpReply.moc"
