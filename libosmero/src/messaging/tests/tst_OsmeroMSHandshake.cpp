/*
 * Runs the secret-proving handshake over real loopback connections, with the server's accepted
 * peer always playing the engine. Each test gets a fresh server from init(), and acceptOne()
 * connects a client socket and returns the peer the server announces for it. One test puts a real
 * service-side handshake at the other end, with the same or another secret. The other writes raw
 * bytes, or none, and expects the engine side to fail with a given reason and close the
 * connection.
 */
#include "messaging/AuthMSCommand.h"
#include "messaging/OsmeroMSHandshake.h"
#include "messaging/OsmeroMSJSonCommunicationChannel.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"

#include <LogCapture.h>

#include <QTcpSocket>
#include <QtTest>

using namespace bvo::osmero;

class tst_OsmeroMSHandshake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bothEndsProveTheSameSecret_data();
    void bothEndsProveTheSameSecret();
    void hostileClientIsClosed_data();
    void hostileClientIsClosed();

private:
    OsmeroMSPeer* acceptOne(QTcpSocket* client);

    QScopedPointer<OsmeroMSServer> m_server;
    OsmeroMSPeer* m_accepted = nullptr;
};

void tst_OsmeroMSHandshake::init()
{
    m_server.reset(new OsmeroMSServer);
    // Port 0 lets the system pick a free port, which acceptOne() then reads back from port().
    m_server->setConnection(QHostAddress::LocalHost, 0);
    QVERIFY(m_server->start());
    m_accepted = nullptr;
    connect(m_server.data(), &OsmeroMSServer::connected, this, [this](OsmeroMSPeer* peer) { m_accepted = peer; });
}

void tst_OsmeroMSHandshake::cleanup()
{
    m_server.reset();
}

// Returns null when either wait runs past 5 seconds, so callers verify the result first. The peer
// comes from m_accepted, which the lambda in init() sets.
OsmeroMSPeer* tst_OsmeroMSHandshake::acceptOne(QTcpSocket* client)
{
    client->connectToHost(QHostAddress::LocalHost, m_server->port());
    // The client can count as connected before the server has taken the connection, so the event
    // loop must still run until the server announces its peer.
    if (!client->waitForConnected(5000))
        return nullptr;
    return QTest::qWaitFor([this] { return m_accepted != nullptr; }, 5000) ? m_accepted : nullptr;
}

void tst_OsmeroMSHandshake::bothEndsProveTheSameSecret_data()
{
    QTest::addColumn<QByteArray>("serviceSecret");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("same secret") << QByteArray(32, 'k') << true;
    QTest::newRow("another secret") << QByteArray(32, 'x') << false;
}

void tst_OsmeroMSHandshake::bothEndsProveTheSameSecret()
{
    QFETCH(QByteArray, serviceSecret);
    QFETCH(bool, succeeds);
    LogCapture log;
    auto* socket = new QTcpSocket;
    OsmeroMSPeer service;
    OsmeroMSPeer* engine = acceptOne(socket);
    QVERIFY(engine);
    service.setCommunicationChannel(new OsmeroMSJSonCommunicationChannel(socket));

    OsmeroMSHandshake engineSide(OsmeroMSHandshake::Engine, engine, QByteArray(32, 'k'));
    OsmeroMSHandshake serviceSide(OsmeroMSHandshake::Service, &service, serviceSecret);
    QSignalSpy engineDone(&engineSide, &OsmeroMSHandshake::succeeded);
    QSignalSpy serviceDone(&serviceSide, &OsmeroMSHandshake::succeeded);
    QSignalSpy serviceFailed(&serviceSide, &OsmeroMSHandshake::failed);
    engineSide.start();
    serviceSide.start();
    // This channel was made by hand, so its data treatment is turned on here, and only after both
    // sides have started, so that no message is treated before then.
    service.communicationChannel()->allowTreatmentOfIncommingData(true);

    if (succeeds) {
        QTRY_COMPARE(engineDone.count(), 1);
        // Not waited for: the service must already have succeeded by the time the engine has.
        QCOMPARE(serviceDone.count(), 1);
        QVERIFY(engine->isConnected());
        // Success leaves the engine's channel with the full message limit. Before that a smaller
        // one holds, as the oversized opening below shows.
        QCOMPARE(engine->communicationChannel()->maximumPacketSize(),
                 OsmeroMSJSonCommunicationChannel::MaximumMessageSize);
    } else {
        // The service finds the mismatch and fails; the engine only sees its connection go and
        // must not report success.
        QTRY_COMPARE(serviceFailed.count(), 1);
        QCOMPARE(serviceFailed.first().first().toString(), QStringLiteral("the engine's proof is wrong"));
        QTRY_VERIFY(!engine->isConnected());
        QCOMPARE(engineDone.count(), 0);
        QVERIFY(log.contains(QStringLiteral("Service handshake failed: the engine's proof is wrong"), 5));
    }
}

void tst_OsmeroMSHandshake::hostileClientIsClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("reason");
    const QByteArray nonce(64, 'a');
    QTest::newRow("another command first") << QByteArray(R"({"_msg_id":"LOG","message":"x"})" "\n")
                                           << "unexpected message LOG";
    QTest::newRow("a proof in the opening")
        << AuthMSCommand(nonce, nonce).build() + '\n' << "malformed opening";
    // Both messages go out in one write: an opening with a nonce and no proof, then a proof and no
    // nonce. The opening is well formed, so only the proof can be refused.
    QTest::newRow("a wrong proof")
        << AuthMSCommand(nonce, QByteArray()).build() + '\n' + AuthMSCommand(QByteArray(), nonce).build() + '\n'
        << "the service's proof is wrong";
    // The string and the object are never ended, so no whole message exists to be refused; the
    // size alone has to close the connection.
    QTest::newRow("an oversized opening") << QByteArray(R"({"_msg_id":"AUTH","nonce":")") + QByteArray(5000, 'a')
                                          << "connection closed";
    QTest::newRow("silence") << QByteArray() << "no answer in time";
}

void tst_OsmeroMSHandshake::hostileClientIsClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, reason);
    QTcpSocket client;
    OsmeroMSPeer* engine = acceptOne(&client);
    QVERIFY(engine);
    OsmeroMSHandshake handshake(OsmeroMSHandshake::Engine, engine, QByteArray(32, 'k'));
    QSignalSpy failed(&handshake, &OsmeroMSHandshake::failed);
    handshake.start();
    client.write(sent);
    // The silent client fails only once StepTimeout has run out, so the wait has to be longer than
    // that; the other rows end sooner.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, OsmeroMSHandshake::StepTimeout + 2000);
    QCOMPARE(failed.first().first().toString(), reason);
    QVERIFY(!engine->isConnected());
    // The event loop may already have seen the closure, and waitForDisconnected() returns false on
    // a socket that is already unconnected, so the state is checked first.
    QVERIFY(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(5000));
}

QTEST_GUILESS_MAIN(tst_OsmeroMSHandshake)
#include "tst_OsmeroMSHandshake.moc"
