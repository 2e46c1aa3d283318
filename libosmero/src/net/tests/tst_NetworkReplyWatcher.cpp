/*
 * Runs the reply watcher against real local HTTP servers and checks when it aborts a request and
 * when it leaves it alone. One nginx serves files at normal or throttled speed, while a scripted
 * server goes quiet at chosen points; both start once and are shared by the tests that follow.
 * Each test builds its own monitor and manager, sends one request, lets the event loop run, then
 * judges the outcome by the reply's state and, in most tests, by captured log text.
 */
#include "net/NetworkReplyWatcher.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include "LogCapture.h"
#include "NginxServer.h"
#include "ScriptedHttpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkReplyWatcher;
using bvo::osmero::NetworkRequestsMonitoring;

class tst_NetworkReplyWatcher : public QObject
{
    Q_OBJECT

private:
    // Declared before the server, so it is destroyed after it: the served files outlast the nginx
    // that reads them.
    QTemporaryDir m_www;
    QScopedPointer<NginxServer> m_server;
    ScriptedHttpServer m_script;

    // More than the socket buffers hold: the reply cannot finish unread.
    static const int kLarge = 32 * 1024 * 1024;

    // Finds the watcher by type among the reply's children and yields null when there is none,
    // which is how the tests see that it has gone.
    static NetworkReplyWatcher* watcherOf(QNetworkReply* reply) { return reply->findChild<NetworkReplyWatcher*>(); }

private slots:
    void initTestCase()
    {
        QFile file(m_www.filePath("big.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64 * 1024, 'x')) > 0);
        file.close();
        QFile large(m_www.filePath("large.bin"));
        // Sets the size without writing 32 MiB of data; the test that downloads this file only
        // counts bytes.
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(kLarge));
        large.close();
        m_server.reset(new NginxServer(m_www.path()));
        // Slow like /stall/, but its HEAD answers.
        m_server->addServerConfig(QStringLiteral("location /slow/ { alias %1/; limit_rate_after 1k; limit_rate 1; }")
                                      .arg(m_www.path()));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

        using Script = ScriptedHttpServer::Script;
        const QByteArray big = ScriptedHttpServer::response("200 OK", QByteArray(256 * 1024, 'x'));
        const QByteArray headOk = ScriptedHttpServer::response("200 OK", QByteArray());
        m_script.answer("GET", "/silent", Script{QByteArray(), 0});
        m_script.answer("GET", "/stops", Script{big, 2000});
        m_script.answer("HEAD", "/stops", Script{headOk, -1});
        m_script.answer("GET", "/stops-silent-probe", Script{big, 2000});
        // The GET is scripted exactly as for /stops, so the two paths differ only in how the HEAD
        // probe is treated.
        m_script.answer("HEAD", "/stops-silent-probe", Script{QByteArray(), 0});
        QVERIFY(m_script.start());
    }

    // Nothing waits for ever: each way of going quiet ends with an abort
    // and its reason.
    void quietServersAreAborted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no answer") << "silent" << "did not answer within 300 ms, aborting watched request"
                                   << "no answer from 127.0.0.1 for 0.3 s";
        QTest::newRow("stops mid-body, probes answer")
            << "stops" << "sent nothing for 4 checks, aborting watched request"
            << "the transfer from 127.0.0.1 stalled";
        // Both mid-body rows expect the same reason; only the log line tells which route led to
        // the abort.
        QTest::newRow("stops mid-body, probe never answers")
            << "stops-silent-probe" << "did not answer, aborting watched request"
            << "the transfer from 127.0.0.1 stalled";
    }

    void quietServersAreAborted()
    {
        QFETCH(QString, path);
        QFETCH(QString, logLine);
        QFETCH(QString, reason);
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        // The first value limits the wait for an answer, the second is the interval between stall
        // checks. Four silent checks take about 4 x 200 = 800 ms, well inside the 5 s wait below.
        manager.setTimeouts(300, 200);
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(m_script.url(path))));
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        // Qt reports any abort as a cancelled operation; errorOf() is what lets a caller recognise
        // this one as a timeout.
        QCOMPARE(NetworkAccessManager::errorOf(reply.data()), QNetworkReply::TimeoutError);
        QCOMPARE(NetworkAccessManager::failureReason(reply.data()), reason);
        QVERIFY2(log.contains(logLine, 4), qPrintable(log.messages().join('\n')));
    }

    // A full read buffer waits for its consumer, not for the network.
    void unreadReplyIsNoStall()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        manager.setTimeouts(5000, 100);
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(m_server->url("large.bin"))));
        // With a limit set, Qt stops reading from the socket once 64 KiB are waiting, so the
        // transfer halts until readAll() makes room.
        reply->setReadBufferSize(64 * 1024);
        QSignalSpy answered(reply.data(), &QNetworkReply::metaDataChanged);
        QVERIFY(answered.wait(5000));
        QTest::qWait(1000); // ten stall checks
        QVERIFY(reply->isRunning());
        QVERIFY(!log.contains("aborting watched request"));
        qint64 received = 0;
        QDeadlineTimer deadline(20000);
        while (!reply->isFinished() && !deadline.hasExpired()) {
            received += reply->readAll().size();
            // Runs the event loop so that the space just freed can fill again; without it no data
            // would arrive and the reply would never finish.
            QTest::qWait(1);
        }
        // The last bytes can arrive during the final wait, together with the end of the reply,
        // after the loop's last read.
        received += reply->readAll().size();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received, qint64(kLarge));
    }

    void everyReplyIsWatched()
    {
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QScopedPointer<QNetworkReply> reply(manager.head(QNetworkRequest(m_server->url("big.bin"))));
        QVERIFY(watcherOf(reply.data()));
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        // Polls because the watcher may still exist for a moment when finished() is delivered.
        QTRY_VERIFY2(!watcherOf(reply.data()), "the watcher goes with the end of its reply");
    }

    void stalledReplyIsAborted()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QUrl url = m_server->url("stall/big.bin");
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        // Set on the watcher itself, so it affects this reply alone.
        watcherOf(reply.data())->setTimeout(300);
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(log.contains(url.toString() + " looks stalled", 4));
        QVERIFY(log.contains("Head failed, aborting watched request", 4));
    }

    void answeringServerKeepsReply()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        const QUrl url = m_server->url("slow/big.bin");
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        // Four checks span 4 x 500 ms = 2 s, in which about two bytes arrive, so the run of silent
        // checks is broken.
        watcherOf(reply.data())->setTimeout(500); // a byte a second: never 4 silent checks in a row
        // Once the server has answered a probe, the transfer goes on.
        const auto probed = [this] {
            for (const auto& request : m_server->requests()) {
                // The method is compared too, since the download itself asks for the same URI with
                // GET.
                if (request.method == "HEAD" && request.uri == "/slow/big.bin")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(probed(), 10000);
        // The server can record the probe before the client has handled its answer; this pause
        // gives a wrong abort time to show.
        QTest::qWait(100);
        QVERIFY(log.contains(url.toString() + " looks stalled", 4));
        QVERIFY(!log.contains("aborting watched request"));
        QVERIFY(reply->isRunning());
        // At one byte a second the rest of the 64 KiB would take some 18 hours, so the test ends
        // the transfer itself.
        reply->abort();
    }

    void fastReplySeesNoCheck()
    {
        LogCapture log;
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(m_server->url("big.bin"))));
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(!log.contains("looks stalled"));
    }
};

// Provides a main() with a QCoreApplication, enough for the event loop and needing no display.
QTEST_GUILESS_MAIN(tst_NetworkReplyWatcher)
#include "tst_NetworkReplyWatcher.moc"
