#include "net/MultiRangeHttpReply.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include "LogCapture.h"
#include "NginxServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using bvo::osmero::MultiRangeHttpReply;
using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using Ranges = bvo::RangeList<quint64>;

Q_DECLARE_METATYPE(Ranges)

namespace {

const int kFileSize = 1000;

QByteArray fileContent()
{
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < kFileSize; ++i)
        data[i] = char('a' + (i * 7 + i / 26) % 26);
    return data;
}

QByteArray expectedBytes(const Ranges& ranges)
{
    const QByteArray file = fileContent();
    QByteArray result;
    for (const auto& range : ranges)
        result += file.mid(int(range.first()), int(range.size()));
    return result;
}

// Reads the device as its data comes, like the pack downloaders do.
class Consumer : public QObject
{
    Q_OBJECT
public:
    explicit Consumer(MultiRangeHttpReply* reply) : m_reply(reply)
    {
        connect(reply, &QIODevice::readyRead, this, &Consumer::drain);
        connect(reply, &MultiRangeHttpReply::finished, this, [this] { ++finished; });
        connect(reply, &MultiRangeHttpReply::error, this, [this](QNetworkReply::NetworkError code) {
            ++errors;
            lastError = code;
        });
    }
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
        char buffer[7]; // small reads cross part boundaries
        while (m_reply->bytesAvailable() > 0) {
            const qint64 n = m_reply->read(buffer, sizeof buffer);
            if (n <= 0)
                break;
            data.append(buffer, int(n));
        }
    }

private:
    MultiRangeHttpReply* m_reply;
};

// An nginx location answering 206 with a fixed multipart body.
QString craftedLocation(const QString& name, const QString& contentType, const QByteArray& body)
{
    QString text = QString::fromLatin1(body);
    text.replace("\r", "\\r").replace("\n", "\\n").replace("\"", "\\\"");
    return QStringLiteral("location = /crafted/%1 { default_type '%2'; return 206 \"%3\"; }")
        .arg(name, contentType, text);
}

QByteArray part(const QByteArray& boundary, const QByteArray& contentRange, const QByteArray& body)
{
    QByteArray text = "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n";
    if (!contentRange.isEmpty())
        text += "Content-Range: " + contentRange + "\r\n";
    return text + "\r\n" + body;
}

} // namespace

class tst_MultiRangeHttpReply : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_www;
    QScopedPointer<NginxServer> m_server;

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
        m_server.reset(new NginxServer(m_www.path()));
        m_server->addServerConfig("location /no-ranges/ { alias @ROOT@/; max_ranges 0; }");

        const QByteArray a(10, 'A'), b(20, 'B');
        const QByteArray mixed = "multipart/byteranges; boundary=XYZ";
        m_server->addServerConfig(craftedLocation(
            "short", mixed, part("XYZ", "bytes 0-9/100", a) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "quoted", "multipart/byteranges; boundary=\"Q-1\"",
            part("Q-1", "bytes 0-19/100", b) + part("Q-1", "bytes 40-59/100", b) + "\r\n--Q-1--\r\n"));
        m_server->addServerConfig(craftedLocation("noboundary", "multipart/byteranges",
                                                  part("XYZ", "bytes 0-19/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "badrange", mixed, part("XYZ", "bytes x-19/100", b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "reversedrange", mixed,
            part("XYZ", "bytes 19-0/100", b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(craftedLocation(
            "norange", mixed, part("XYZ", QByteArray(), b) + part("XYZ", "bytes 40-59/100", b) + "\r\n--XYZ--\r\n"));
        m_server->addServerConfig(
            craftedLocation("truncated", mixed, part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", a)));
        m_server->addServerConfig(craftedLocation("noclose", mixed,
                                                  part("XYZ", "bytes 0-19/100", b) + part("XYZ", "bytes 40-59/100", b)));
        m_server->addServerConfig(craftedLocation(
            "cutheader", mixed, part("XYZ", "bytes 0-19/100", b) + "\r\n--XYZ\r\nContent-Range: bytes 40-5"));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    void fetch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QStringList>("rangeHeaders");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("whole file, no Range header") << "file.bin" << Ranges{{0, kFileSize - 1}} << QStringList{""}
                                                     << QString();
        QTest::newRow("one range") << "file.bin" << Ranges{{100, 199}} << QStringList{"bytes=100-199"} << QString();
        QTest::newRow("three ranges in one request")
            << "file.bin" << Ranges{{0, 99}, {200, 299}, {400, 499}} << QStringList{"bytes=0-99,200-299,400-499"}
            << "Starting segment 3";
        QTest::newRow("ranges out of file order")
            << "file.bin" << Ranges{{900, 999}, {0, 0}, {500, 510}} << QStringList{"bytes=900-999,0-0,500-510"}
            << QString();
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
        for (const auto& request : requestsFor("/" + path).mid(before))
            sent.append(request.range);
        QCOMPARE(sent, rangeHeaders);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine");
        const Ranges two{{0, 19}, {40, 59}};
        QTest::newRow("404, several ranges") << "status/404" << two << int(QNetworkReply::ContentNotFoundError)
                                             << "Request failed: ContentNotFoundError";
        QTest::newRow("404, one range") << "status/404" << Ranges{{0, 19}} << int(QNetworkReply::ContentNotFoundError)
                                        << "Request failed: ContentNotFoundError";
        QTest::newRow("200 to a single range") << "no-ranges/file.bin" << Ranges{{0, 19}}
                                               << int(QNetworkReply::ProtocolFailure) << "expected 206 for the range";
        QTest::newRow("200 to every range") << "no-ranges/file.bin" << two << int(QNetworkReply::ProtocolFailure)
                                            << "expected 206 for the range";
        QTest::newRow("206 without boundary") << "crafted/noboundary" << two << int(QNetworkReply::ProtocolFailure)
                                              << "has no multipart boundary";
        QTest::newRow("unreadable Content-Range") << "crafted/badrange" << two << int(QNetworkReply::ProtocolFailure)
                                                  << "Http protocol not fully implemented Content-Range: bytes x-19/100";
        QTest::newRow("reversed Content-Range") << "crafted/reversedrange" << two
                                                << int(QNetworkReply::ProtocolFailure)
                                                << "Http protocol not fully implemented";
        QTest::newRow("part without Content-Range") << "crafted/norange" << two << int(QNetworkReply::ProtocolFailure)
                                                    << "has a part without Content-Range";
        QTest::newRow("body ends inside a part") << "crafted/truncated" << two << int(QNetworkReply::ProtocolFailure)
                                                 << "ended before its last part";
        QTest::newRow("no closing delimiter") << "crafted/noclose" << two << int(QNetworkReply::ProtocolFailure)
                                              << "ended before its last part";
        QTest::newRow("body ends inside a part header") << "crafted/cutheader" << two
                                                        << int(QNetworkReply::ProtocolFailure)
                                                        << "ends inside a part header";
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(Ranges, ranges);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url(path), ranges, 100);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.errors, 1);
        QCOMPARE(int(consumer.lastError), code);
        QCOMPARE(consumer.finished, 0);
        QVERIFY(!reply.isFinished());
        QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
    }

    void shortPartIsDeliveredWithItsSize()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("crafted/short"), Ranges{{0, 19}, {40, 59}}, 100);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, QByteArray(10, 'A') + QByteArray(20, 'B'));
        QVERIFY(log.contains("Range size (10) is not the size expected ( 20)", 6));
    }

    void quotedBoundary()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("crafted/quoted"), Ranges{{0, 19}, {40, 59}}, 100);
        Consumer consumer(&reply);
        reply.start();
        QVERIFY(consumer.waitForEnd());
        QCOMPARE(consumer.finished, 1);
        QCOMPARE(consumer.data, QByteArray(40, 'B'));
    }

    void readBufferSizeApplies()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        MultiRangeHttpReply reply(&manager, m_server->url("single-range/file.bin"), Ranges{{0, 9}, {20, 29}},
                                  kFileSize);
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

    void rangeHeader()
    {
        LogCapture log;
        QNetworkRequest request;
        bvo::osmero::bv_httpRequestSetMultiRange(request, Ranges{{0, 99}, {200, 299}, {400, 499}});
        QCOMPARE(request.rawHeader("Range"), QByteArray("bytes=0-99,200-299,400-499"));
        QVERIFY(log.contains("bytes=0-99,200-299,400-499", 0));
        QCOMPARE(MultiRangeHttpReply::totalRangeSize(Ranges{{0, 99}, {200, 299}}), quint64(200));
    }
};

QTEST_GUILESS_MAIN(tst_MultiRangeHttpReply)
#include "tst_MultiRangeHttpReply.moc"
