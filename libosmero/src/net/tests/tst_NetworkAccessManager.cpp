#include <bvo/osmero/AbstractDynamicNetworkProxyCredentialsProvider.h>
#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/OsmeroError.h>

#include <vornik/Json.h>
#include <vornik/Snappy.h>

#include "ConnectRefusingProxy.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "ScriptedHttpServer.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using bvo::osmero::OsmeroError;

namespace {

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class FixedProvider : public bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider
{
public:
    bool getCredentials(const QNetworkProxy&, QAuthenticator* authenticator, void* context) override
    {
        ++calls;
        lastContext = context;
        authenticator->setUser(QStringLiteral("user"));
        authenticator->setPassword(QStringLiteral("pass"));
        return true;
    }
    int calls = 0;
    void* lastContext = nullptr;
};

// Receives FileDownloadWorker::finished.
class DownloadEnd : public QObject
{
    Q_OBJECT
public:
    bool ended = false;
    bool success = false;
    QString path;
public slots:
    void onFinished(const QUrl&, const QString& p, bool ok)
    {
        ended = true;
        success = ok;
        path = p;
    }
};

} // namespace

class tst_NetworkAccessManager : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_www;
    QScopedPointer<NginxServer> m_server;
    ScriptedHttpServer m_script;
    QByteArray m_data;
    quint16 m_closedPort = 0;

    int requestCount() const { return m_server->requests().size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_www.isValid());
        m_data = pattern(100000);
        QFile file(m_www.filePath("data.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_data) == m_data.size());
        file.close();
        m_server.reset(new NginxServer(m_www.path()));
        // A proxy that wants Basic user:pass before answering.
        m_server->addServerConfig(QStringLiteral(
            "location /proxied/ {\n"
            "    if ($http_proxy_authorization != \"Basic dXNlcjpwYXNz\") {\n"
            "        add_header Proxy-Authenticate 'Basic realm=\"osmero\"' always;\n"
            "        return 407;\n"
            "    }\n"
            "    return 200 \"through the proxy\";\n"
            "}"));
        // A proxy that refuses credentials with 401, as some do, and a
        // server that asks for its own.
        m_server->addServerConfig(QStringLiteral(
            "location /proxied-401/ { add_header Proxy-Authenticate 'Basic realm=\"osmero\"' always; return 401; }\n"
            "location /asks-401/ { add_header WWW-Authenticate 'Basic realm=\"osmero\"' always; return 401; }"));
        // tinyproxy 1.11 refuses credentials with 401 and WWW-Authenticate;
        // this one asks for them with 407 first.
        m_server->addServerConfig(QStringLiteral(
            "location /tinyproxy-401/ { add_header WWW-Authenticate 'Basic realm=\"Tinyproxy\"' always; return 401; }\n"
            "location /asks-then-401/ {\n"
            "    if ($http_proxy_authorization = \"\") {\n"
            "        add_header Proxy-Authenticate 'Basic realm=\"osmero\"' always;\n"
            "        return 407;\n"
            "    }\n"
            "    add_header WWW-Authenticate 'Basic realm=\"Tinyproxy\"' always;\n"
            "    return 401;\n"
            "}"));
        // JSON-RPC: /rpc/<answer> passes the call on, so that nginx reads
        // (and logs) its body, to a fixed answer.
        m_server->addServerConfig(QStringLiteral(
            "location ~ ^/rpc/(\\w+)$ { proxy_pass http://127.0.0.1:@PORT@/rpc-answer/$1; }\n"
            "location = /rpc-answer/ok { return 200 '{\"id\":\"1\",\"error\":null,\"result\":42}'; }\n"
            "location = /rpc-answer/noerror { return 200 '{\"id\":\"1\",\"result\":[1,2]}'; }\n"
            "location = /rpc-answer/error { return 200 '{\"id\":\"1\",\"error\":{\"code\":3},\"result\":5}'; }\n"
            "location = /rpc-answer/notjson { return 200 'result: 42'; }\n"
            "location = /rpc-answer/fail { return 500 '{\"result\":42}'; }"));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

        using Script = ScriptedHttpServer::Script;
        const QByteArray whole = ScriptedHttpServer::response("200 OK", QByteArray(100, 'n'));
        m_script.answer("GET", "/silent", Script{QByteArray(), 0});
        m_script.answer("GET", "/stops", Script{whole, whole.size() - 50});
        m_script.answer("HEAD", "/stops", Script{ScriptedHttpServer::response("200 OK", QByteArray()), -1});
        m_script.answer("GET", "/cut", Script{whole.left(whole.size() - 50), -1});
        m_script.answer("GET", "/not-modified", Script{ScriptedHttpServer::response("304 Not Modified", QByteArray()), -1});
        m_script.answer("GET", "/no-content", Script{ScriptedHttpServer::response("204 No Content", QByteArray()), -1});
        const auto redirect = [](const QByteArray& location) {
            return Script{ScriptedHttpServer::response("302 Found", "moved", {"Location: " + location}), -1};
        };
        m_script.answer("GET", "/loop", redirect("/loop"));
        m_closedPort = closedPort();
        m_script.answer("GET", "/to-closed", redirect("http://127.0.0.1:" + QByteArray::number(m_closedPort) + "/gone"));
        m_script.answer("GET", "/to-missing", redirect("/to-missing-2"));
        m_script.answer("GET", "/to-missing-2", redirect("/missing"));
        QVERIFY(m_script.start());
    }

    void userAgent_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QString>("sent");
        QTest::newRow("default") << QByteArray() << "Fendrel/1.0";
        QTest::newRow("caller's own") << QByteArray("Custom/2.0") << "Custom/2.0";
    }

    void userAgent()
    {
        QFETCH(QByteArray, given);
        QFETCH(QString, sent);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QMap<QString, QVariant> headers;
        if (!given.isEmpty())
            headers.insert("User-Agent", given);
        const int before = requestCount();
        const auto data = manager.getContent(m_server->url("data.bin"), headers);
        QVERIFY(!data.failed);
        QCOMPARE(data.content, m_data);
        QVERIFY(m_server->waitForRequests(before + 1));
        QCOMPARE(m_server->requests().last().userAgent, sent);
    }

    // "script:" rows talk to the scripted server; {url} and {closed} stand
    // for the URL asked and a port where nothing listens.
    void redirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests"); // nginx's, -1 for the scripted server
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        const int none = int(QNetworkReply::NoError);
        const int tooMany = int(QNetworkReply::TooManyRedirectsError);
        QTest::newRow("one") << "redirect/1/data.bin" << 2 << none << QString();
        QTest::newRow("six are followed") << "redirect/6/data.bin" << 7 << none << QString();
        // The caller names the URL it asked for: the reason names only
        // where it led, once.
        QTest::newRow("the seventh fails") << "redirect/7/data.bin" << 7 << tooMany << "Too many redirects";
        QTest::newRow("a loop") << "script:loop" << -1 << tooMany << "Too many redirects";
        QTest::newRow("to a port where nothing listens")
            << "script:to-closed" << -1 << int(QNetworkReply::ConnectionRefusedError)
            << "redirected to http://127.0.0.1:{closed}/gone: Connection refused";
        QTest::newRow("to a missing file, through a second redirect")
            << "script:to-missing" << -1 << int(QNetworkReply::ContentNotFoundError)
            << "redirected to {script}missing: server replied 404 Not Found";
    }

    void redirects()
    {
        QFETCH(QString, path);
        QFETCH(int, requests);
        QFETCH(int, error);
        QFETCH(QString, reason);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const int before = requestCount();
        // nginx answers relative Locations: they are resolved on the way.
        const QUrl url = path.startsWith("script:") ? m_script.url(path.mid(7)) : m_server->url(path);
        const auto data = manager.getContent(url);
        QCOMPARE(int(data.error), error);
        QCOMPARE(data.failed, error != int(QNetworkReply::NoError));
        QCOMPARE(data.content == m_data, !data.failed);
        QCOMPARE(data.errorString, QString(reason)
                                       .replace("{url}", url.toString())
                                       .replace("{closed}", QString::number(m_closedPort))
                                       .replace("{script}", m_script.url(QString()).toString()));
        if (requests < 0)
            return;
        QVERIFY(m_server->waitForRequests(before + requests));
        QTest::qWait(50);
        QCOMPARE(requestCount() - before, requests);
    }

    void redirectToOtherSchemeRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << "redirect-file";
        QTest::newRow("ftp") << "redirect-ftp";
    }

    void redirectToOtherSchemeRefused()
    {
        QFETCH(QString, path);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const auto data = manager.getContent(m_server->url(path));
        QVERIFY2(data.failed, "a redirect out of http is a failure");
        QCOMPARE(int(data.httpStatus), 302);
        QVERIFY(log.contains("refused: only http and https redirects are followed", 5));
        QVERIFY2(data.errorString.startsWith("redirected to ") && data.errorString.endsWith(", which is refused: only "
                                                                                         "http and https are followed"),
                 qPrintable(data.errorString));
        QVERIFY2(!data.errorString.contains(m_server->url(path).toString()), qPrintable(data.errorString));
    }

    void diagnostic_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("deadProxy");
        QTest::addColumn<int>("type");
        const int none = int(QNetworkProxy::NoProxy);
        QTest::newRow("host answers") << "data.bin" << none << int(OsmeroError::DownloadError);
        QTest::newRow("not found") << "status/404" << none << int(OsmeroError::ResourcesNotFound);
        QTest::newRow("server error") << "status/500" << none << int(OsmeroError::InvalidRemoteData);
        QTest::newRow("connection refused") << QString() << none << int(OsmeroError::DownloadError);
        // Qt never proxies loopback hosts: ask for a name only the proxy would resolve.
        QTest::newRow("http proxy refuses")
            << "http://osmero.invalid/data.bin" << int(QNetworkProxy::HttpProxy) << int(OsmeroError::ProxyError);
        QTest::newRow("socks proxy refuses")
            << "http://osmero.invalid/data.bin" << int(QNetworkProxy::Socks5Proxy) << int(OsmeroError::ProxyError);
    }

    void diagnostic()
    {
        QFETCH(QString, url);
        QFETCH(int, deadProxy);
        QFETCH(int, type);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        manager.setProxy(QNetworkProxy(QNetworkProxy::ProxyType(deadProxy), "127.0.0.1", closedPort()));
        QUrl target = url.startsWith("http:") ? QUrl(url) : m_server->url(url);
        if (url.isEmpty())
            target = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
        QCOMPARE(manager.diagnostic(target), type);
        QVERIFY(log.contains("Running network diagnostic for " + target.toString(), 3));
    }

    void exists()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QVERIFY(manager.exists(m_server->url("data.bin")));
        QVERIFY(!manager.exists(m_server->url("status/404")));
        QVERIFY2(monitor.totalDownloads() == 0, "HEAD requests are not monitored");
    }

    void getIsMonitored()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QUrl url = m_server->url("data.bin");
        const QUrl missing = m_server->url("status/404");
        manager.getContent(url);
        manager.getContent(missing);
        const auto info = monitor.infos(url);
        QCOMPARE(info.url, url);
        QVERIFY(info.finished);
        QCOMPARE(info.httpStatus, 200);
        QCOMPARE(info.progression.transferred, quint32(m_data.size()));
        const auto failed = monitor.infos(missing);
        QCOMPARE(failed.error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(failed.httpStatus, 404);
        QVERIFY(monitor.hasFailedRequests());
        QVERIFY(log.contains("Starting request GET " + url.toString(), 3));
        QVERIFY(log.contains("Request GET " + url.toString() + " Finished (status : 200)", 3));
        QVERIFY(log.contains("Request GET " + missing.toString() + " Failed (status : 404; ", 5));
    }

    void postIsBlockingAndMonitored()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const auto data = manager.getContentByPost(m_server->url("status/500"), "body",
                                                   {{"Content-Type", QByteArray("text/plain")}});
        QVERIFY(data.failed);
        QCOMPARE(int(data.httpStatus), 500);
        QCOMPARE(data.content, QByteArray("server failure\n"));
        QVERIFY(monitor.hasFailedRequests());
        QVERIFY2(monitor.infos(m_server->url("status/500")).url.isEmpty(), "a POST record has no URL");
    }

    void checkContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("good");
        QTest::newRow("empty body, no figures") << QByteArray() << 0u << quint64(0) << true;
        QTest::newRow("crc and size") << QByteArray("123456789") << 0xCBF43926u << quint64(9) << true;
        QTest::newRow("zero size skips the length") << QByteArray("123456789") << 0xCBF43926u << quint64(0) << true;
        QTest::newRow("wrong size") << QByteArray("123456789") << 0xCBF43926u << quint64(8) << false;
        QTest::newRow("wrong crc") << QByteArray("123456789") << 0xCBF43927u << quint64(9) << false;
        QTest::newRow("zero crc on a body") << QByteArray("123456789") << 0u << quint64(9) << false;
    }

    void checkContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(quint32, crc);
        QFETCH(quint64, size);
        QFETCH(bool, good);
        NetworkAccessManager::HttpData data;
        data.content = content;
        QCOMPARE(data.check(crc, size), good);
    }

    void uncompress_data()
    {
        QByteArray packed;
        QVERIFY(snappy::compress(m_data, packed));
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("snappy") << packed << false << QByteArray("snappy") << true << m_data;
        QTest::newRow("no method") << packed << false << QByteArray() << true << packed;
        QTest::newRow("already decoded") << packed << true << QByteArray("snappy") << true << packed;
        QTest::newRow("unknown method") << packed << false << QByteArray("gzip") << false << packed;
        QTest::newRow("corrupt snappy") << QByteArray("\xff\xff\xff\xff\x0fjunk") << false << QByteArray("snappy")
                                        << false << QByteArray("\xff\xff\xff\xff\x0fjunk");
    }

    void uncompress()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, decoded);
        QFETCH(QByteArray, method);
        QFETCH(bool, ok);
        QFETCH(QByteArray, result);
        NetworkAccessManager::HttpData data;
        data.content = content;
        data.decoded = decoded;
        QCOMPARE(data.uncompress(method), ok);
        QCOMPARE(data.content, result);
        QCOMPARE(data.decoded, decoded);
    }

    void jsonRpc_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QVariant>("result");
        QTest::newRow("result with null error") << "ok" << QVariant(42);
        QTest::newRow("result without error") << "noerror" << QVariant(QVariantList{1, 2});
        QTest::newRow("error object") << "error" << QVariant();
        QTest::newRow("not json") << "notjson" << QVariant();
        QTest::newRow("server error") << "fail" << QVariant();
    }

    void jsonRpc()
    {
        QFETCH(QString, answer);
        QFETCH(QVariant, result);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QUrl url = m_server->url("rpc/" + answer);
        const int before = requestCount();
        QMap<QString, QVariant> params;
        params.insert("name", "value");
        params.insert("count", 3);
        const QVariant got = manager.jsonRPC(url, "compute", params);
        QCOMPARE(got.isValid(), result.isValid());
        if (result.isValid())
            QCOMPARE(got.toString(), result.toString());
        if (result.type() == QVariant::List)
            QCOMPARE(got.toList().size(), 2);

        QNetworkReply* reply = manager.jsonRPCAsync(url, "compute", {});
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(NetworkAccessManager::jsonRPCResult(reply).isValid(), result.isValid());
        delete reply;

        // What went out: the method, the id "1" and the parameters. Each
        // call is logged twice: as received and as passed on.
        QVERIFY(m_server->waitForRequests(before + 4));
        QByteArray sentCall, sentEmpty;
        for (const auto& request : m_server->requests().mid(before)) {
            if (request.uri != url.path() || request.method != "POST")
                continue;
            (sentCall.isEmpty() ? sentCall : sentEmpty) = request.body;
        }
        const QVariantMap call = bvo::bv_json_to_variant(sentCall).toMap();
        QCOMPARE(call.value("method").toString(), QString("compute"));
        QCOMPARE(call.value("id").type(), QVariant::String);
        QCOMPARE(call.value("id").toString(), QString("1"));
        QCOMPARE(call.value("params").toMap().value("count").toInt(), 3);
        QCOMPARE(call.value("params").toMap().value("name").toString(), QString("value"));
        const QVariantMap empty = bvo::bv_json_to_variant(sentEmpty).toMap();
        QVERIFY2(empty.value("params").type() == QVariant::Map && empty.value("params").toMap().isEmpty(),
                 "no parameters are sent as an empty object");
    }

    void jsonRpcResultOfRunningReply()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QScopedPointer<QNetworkReply> reply(manager.jsonRPCAsync(m_server->url("rpc/ok"), "compute", {}));
        QVERIFY(!NetworkAccessManager::jsonRPCResult(reply.data()).isValid());
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(NetworkAccessManager::jsonRPCResult(reply.data()).toInt(), 42);
    }

    void downloadIntoFile()
    {
        QTemporaryDir dir;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        DownloadEnd end;
        const QString path = dir.filePath("sub/dir/data.bin");
        QVERIFY(manager.downloadIn(m_server->url("data.bin"), path, &end, SLOT(onFinished(QUrl, QString, bool))));
        QTRY_VERIFY(end.ended);
        QVERIFY(end.success);
        QCOMPARE(end.path, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_data);
    }

    // Hostile answers to a download into a file that already exists: the
    // file is replaced only by the body of a whole 2xx transfer.
    void downloadReplacesOnlyWithWholeBody_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("200") << "data.bin" << true << QString();
        QTest::newRow("204, empty body") << "script:no-content" << true << QString();
        QTest::newRow("302, not followed") << "redirect/1/data.bin" << false << "answered 302 : nothing written";
        QTest::newRow("304") << "script:not-modified" << false << "answered 304 : nothing written";
        QTest::newRow("404") << "status/404" << false << "Failed (status : 404";
        QTest::newRow("500") << "status/500" << false << "Failed (status : 500";
        QTest::newRow("file: URL") << "file:///etc/passwd" << false << "refused. Only http and https URLs are fetched";
        QTest::newRow("silent server") << "script:silent" << false << "did not answer within 300 ms";
        QTest::newRow("server stops mid-body") << "script:stops" << false << "sent nothing for 4 checks";
        QTest::newRow("connection closed mid-body") << "script:cut" << false << "Failed (status : 200";
    }

    void downloadReplacesOnlyWithWholeBody()
    {
        QFETCH(QString, path);
        QFETCH(bool, success);
        QFETCH(QString, logLine);
        QTemporaryDir dir;
        const QString target = dir.filePath("data.bin");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old content") == 11);
        }
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        manager.setTimeouts(300, 200);
        const QUrl url = path.startsWith("script:") ? m_script.url(path.mid(7))
                         : path.contains(':')       ? QUrl(path)
                                                    : m_server->url(path);
        DownloadEnd end;
        QVERIFY(manager.downloadIn(url, target, &end, SLOT(onFinished(QUrl, QString, bool))));
        QTRY_VERIFY_WITH_TIMEOUT(end.ended, 10000);
        QCOMPARE(end.success, success);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = !success ? QByteArray("old content")
                                    : path == "data.bin" ? m_data
                                                         : QByteArray();
        QCOMPARE(file.readAll(), expected);
        QTRY_COMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
    }

    // The one rule for the URLs the engine fetches.
    void webUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://uc.example/root/" << true;
        QTest::newRow("https") << "https://uc.example/root/" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://uc.example/" << true;
        QTest::newRow("user information") << "http://u:p@uc.example/" << true;
        QTest::newRow("file") << "file:///etc/" << false;
        QTest::newRow("ftp") << "ftp://uc.example/" << false;
        QTest::newRow("data") << "data:text/plain,hello" << false;
        QTest::newRow("qrc") << "qrc:/osmero/file" << false;
        QTest::newRow("no host") << "http:///etc/passwd" << false;
        QTest::newRow("relative") << "root/repositories.json" << false;
        QTest::newRow("empty") << "" << false;
    }

    void webUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QCOMPARE(NetworkAccessManager::isWebUrl(QUrl(url)), web);
    }

    // Every request goes through the rule: a refused one fails without
    // touching the network or the disk.
    void otherSchemesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QUrl::fromLocalFile(m_www.filePath("data.bin")).toString();
        QTest::newRow("data") << "data:text/plain,hello";
        QTest::newRow("qrc") << "qrc:/osmero/file";
    }

    void otherSchemesAreRefused()
    {
        QFETCH(QString, url);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const auto data = manager.getContent(QUrl(url));
        QVERIFY(data.failed);
        QCOMPARE(int(data.httpStatus), 0);
        QVERIFY(data.content.isEmpty());
        QVERIFY(!manager.exists(QUrl(url)));
        QVERIFY(log.contains("Request GET refused. Only http and https URLs are fetched: " + url, 5));
        QTRY_COMPARE(monitor.infos(QUrl(url)).error, QNetworkReply::ProtocolUnknownError);
    }

    void passwordNeverLogged()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QUrl url = m_server->url("status/404");
        url.setUserInfo("player:s3cret");
        manager.getContent(url);
        QCOMPARE(NetworkAccessManager::loggableUrl(url),
                 QStringLiteral("http://player:***@127.0.0.1:%1/status/404").arg(m_server->port()));
        QVERIFY(log.contains(QStringLiteral("Starting request GET http://player:***@127.0.0.1:%1/status/404")
                                 .arg(m_server->port()),
                             3));
        QVERIFY(log.contains("Failed (status : 404", 5));
        QVERIFY(!log.messages().join('\n').contains("s3cret"));
    }

    // The failure that the caller answers with its own fall-back is no failed
    // request; a URL fetched again counts by its new transfer.
    void failedRequests_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<bool>("failed");
        QTest::newRow("404") << false << false << true;
        QTest::newRow("404 with a fall-back") << true << false << false;
        QTest::newRow("404, then fetched again") << false << true << true;
    }

    void failedRequests()
    {
        QFETCH(bool, fallback);
        QFETCH(bool, retried);
        QFETCH(bool, failed);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QNetworkRequest request(m_server->url("status/404"));
        request.setAttribute(NetworkAccessManager::FallbackAttribute, fallback);
        QVERIFY(manager.getContent(request).failed);
        if (retried)
            QVERIFY(manager.getContent(m_server->url("status/404")).failed);
        QCOMPARE(monitor.hasFailedRequests(), failed);
        QCOMPARE(monitor.infos(request.url()).httpStatus, 404);
        monitor.forgetFailures();
        QVERIFY2(!monitor.hasFailedRequests(), "a failure of an earlier run no longer counts");
        QVERIFY(!manager.getContent(m_server->url("data.bin")).failed);
        QVERIFY(!monitor.hasFailedRequests());
    }

    void downloadIntoUncreatablePath()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const int before = requestCount();
        QVERIFY(!manager.downloadIn(m_server->url("data.bin"), dir.filePath("file/sub/data.bin")));
        QTest::qWait(50);
        QCOMPARE(requestCount(), before);
    }

    void failedWriteIsFailure()
    {
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full");
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        DownloadEnd end;
        QVERIFY(manager.downloadIn(m_server->url("data.bin"), &full, &end, SLOT(onFinished(QUrl, QString, bool))));
        QTRY_VERIFY(end.ended);
        QVERIFY2(!end.success, "a write that failed must not pass for a download");
        QVERIFY(log.contains("Write failed for", 5));
    }

    void blockingDownloadIntoDevice()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QBuffer buffer;
        QVERIFY(manager.downloadIn(m_server->url("data.bin"), &buffer));
        QCOMPARE(buffer.data(), m_data);
    }

    void unopenableDeviceSendsNothing()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QTemporaryDir dir;
        QFile missing(dir.filePath("no/such/dir/file"));
        const int before = requestCount();
        QVERIFY(!manager.downloadIn(m_server->url("data.bin"), &missing));
        QTest::qWait(50);
        QCOMPARE(requestCount(), before);
    }

    void proxyCredentials()
    {
        auto* registry = bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory::instance();
        NetworkRequestsMonitoring monitor;
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, "127.0.0.1", m_server->port());
        const QUrl url("http://osmero.invalid/proxied/x");
        {
            LogCapture log;
            NetworkAccessManager manager(&monitor);
            manager.setProxy(proxy);
            const auto data = manager.getContent(url);
            QVERIFY2(data.failed, "without a provider the proxy refuses");
            QVERIFY(log.contains("Retreiving proxy authentification", 0));
            QVERIFY(log.contains("Can't get proxy authentification", 5));
            QVERIFY(!log.messages().join('\n').contains("pass"));
            QCOMPARE(monitor.infos(url).error, QNetworkReply::ProxyAuthenticationRequiredError);
        }
        FixedProvider provider;
        registry->setProvider(&provider);
        {
            LogCapture log;
            NetworkAccessManager manager(&monitor);
            manager.setProxy(proxy);
            const auto data = manager.getContent(url);
            QVERIFY(!log.messages().join('\n').contains("pass"));
            QVERIFY(!data.failed);
            QCOMPARE(data.content, QByteArray("through the proxy"));
            QCOMPARE(provider.calls, 1);
            QCOMPARE(provider.lastContext, static_cast<void*>(&manager));
        }
        registry->setProvider(nullptr);
        QAuthenticator untouched;
        QVERIFY(!registry->getCredentials(proxy, &untouched, nullptr));
        QVERIFY(untouched.user().isEmpty());
    }

    void proxyRefusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("proxied");
        QTest::addColumn<QString>("user"); // the proxy's own user name and password ("user:pass")
        QTest::addColumn<bool>("provider"); // a credentials provider answers the proxy's 407
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("type");
        const int proxyError = int(QNetworkReply::ProxyAuthenticationRequiredError);
        const int serverAsks = int(QNetworkReply::AuthenticationRequiredError);
        QTest::newRow("a proxy that asks with 407")
            << "proxied/x" << true << "" << false << proxyError << int(OsmeroError::ProxyError);
        QTest::newRow("a proxy that asks with 401")
            << "proxied-401/x" << true << "" << false << proxyError << int(OsmeroError::ProxyError);
        QTest::newRow("a server that asks with 401")
            << "asks-401/x" << false << "" << false << serverAsks << int(OsmeroError::InvalidRemoteData);
        QTest::newRow("a proxy given credentials refuses them with 401 and WWW-Authenticate")
            << "tinyproxy-401/x" << true << "user:wrong" << false << proxyError << int(OsmeroError::ProxyError);
        QTest::newRow("a 401 and WWW-Authenticate through a proxy given no credentials")
            << "tinyproxy-401/x" << true << "" << false << serverAsks << int(OsmeroError::InvalidRemoteData);
        QTest::newRow("credentials from the provider, refused with 401 and WWW-Authenticate")
            << "asks-then-401/x" << true << "" << true << proxyError << int(OsmeroError::ProxyError);
    }

    // What asks for the proxy's credentials is the proxy, whichever status
    // it sends them with, and so is a 401 that answers the credentials a
    // proxy was given; a server's own request for a password is not.
    void proxyRefusals()
    {
        QFETCH(QString, path);
        QFETCH(bool, proxied);
        QFETCH(QString, user);
        QFETCH(bool, provider);
        QFETCH(int, error);
        QFETCH(int, type);
        FixedProvider answers;
        auto* registry = bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory::instance();
        if (provider)
            registry->setProvider(&answers);
        const auto withdraw = qScopeGuard([registry] { registry->setProvider(nullptr); });
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QUrl url = m_server->url(path);
        if (proxied) {
            manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", m_server->port(),
                                           user.section(':', 0, 0), user.section(':', 1)));
            url = QUrl("http://osmero.invalid/" + path);
        }
        const auto data = manager.getContent(url);
        QVERIFY(data.failed);
        QCOMPARE(int(data.error), error);
        QCOMPARE(manager.diagnostic(url), type);
        QCOMPARE(manager.proxyFor(url), proxied ? QStringLiteral("127.0.0.1:%1").arg(m_server->port()) : QString());
        QCOMPARE(answers.calls > 0, provider);
    }

    void tunnelRefusals_data()
    {
        QTest::addColumn<int>("refusal"); // the proxy's answer to CONNECT with credentials; 0: nothing listens
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason"); // a pattern
        const int refused = int(QNetworkReply::ProxyAuthenticationRequiredError);
        const int unknown = int(QNetworkReply::UnknownNetworkError);
        const QString notRefused = "^(?!the proxy replied).+$";
        QTest::newRow("401, as tinyproxy refuses a password")
            << 401 << refused << "^the proxy replied 401 Unauthorized to CONNECT$";
        QTest::newRow("407, as squid refuses a password") << 407 << refused << ".+";
        QTest::newRow("502: the proxy does not reach the server") << 502 << unknown << notRefused;
        QTest::newRow("nothing listens where the proxy should") << 0 << unknown << notRefused;
    }

    // An https request goes through a tunnel that the proxy opens on
    // CONNECT: its refusal of the user name and password is named so,
    // whatever status it uses, and told from a proxy that is down or that
    // does not reach the server.
    void tunnelRefusals()
    {
        QFETCH(int, refusal);
        QFETCH(int, error);
        QFETCH(QString, reason);
        ConnectRefusingProxy proxy(refusal);
        if (refusal != 0)
            QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const quint16 port = refusal != 0 ? proxy.port() : closedPort();
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port, "player", "wrong"));
        // Qt never proxies loopback hosts: a name only the proxy would resolve.
        const QUrl url("https://osmero.invalid/state.ici");
        const auto data = manager.getContent(url);
        QVERIFY(data.failed);
        QCOMPARE(int(data.error), error);
        QVERIFY2(QRegularExpression(reason).match(data.errorString).hasMatch(), qPrintable(data.errorString));
        QCOMPARE(int(monitor.infos(url).error), error);
        QCOMPARE(NetworkAccessManager::errorType(data.error, true), int(OsmeroError::ProxyError));
        // Each record is written before its answer is sent.
        QCOMPARE(proxy.connects().isEmpty(), refusal == 0);
        for (const ConnectRefusingProxy::Connect& connect : proxy.connects())
            QCOMPARE(connect.target, QString("osmero.invalid:443"));
        // The proxy was asked again with the same user name and password.
        if (refusal != 0) {
            QVERIFY(proxy.connects().last().credentials);
            QCOMPARE(proxy.connects().last().status, refusal);
        }
    }

    void oneClientPerThread()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager* here = NetworkAccessManager::forThread(&monitor);
        QCOMPARE(NetworkAccessManager::forThread(&monitor), here);
        QCOMPARE(here->monitor(), &monitor);

        NetworkAccessManager* there = nullptr;
        QScopedPointer<QThread> thread(QThread::create([&] {
            there = NetworkAccessManager::forThread(&monitor);
            // A client on another thread reports through queued calls.
            there->getContent(m_server->url("data.bin?thread"));
        }));
        thread->start();
        QVERIFY(thread->wait(10000));
        QVERIFY(there && there != here);
        QTRY_VERIFY(monitor.infos(m_server->url("data.bin?thread")).finished);

        NetworkRequestsMonitoring other;
        NetworkAccessManager* replaced = NetworkAccessManager::forThread(&other);
        QCOMPARE(replaced->monitor(), &other);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkAccessManager)
#include "tst_NetworkAccessManager.moc"
