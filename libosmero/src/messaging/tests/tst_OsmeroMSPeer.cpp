/*
 * Checks how the server's peers cut a byte stream into messages, answer the unusable ones, take
 * their name from HELLO and receive broadcasts. connectClient() opens a raw socket and waits for
 * its peer, deliver() pushes bytes through that peer's channel, and readAnswer() reads one line
 * back as JSON. Commands the peers accept gather in m_received through the connections made in
 * init(). The helpers rely on clients being connected one at a time, so that a client and its peer
 * have the same index in their lists.
 */
#include "messaging/HelloMSCommand.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"
#include "messaging/SetEnvOsmeroMSCommand.h"

#include <vornik/Json.h>
#include <vornik/net/CommunicationChannel.h>

#include <LogCapture.h>

#include <QTcpSocket>
#include <QtTest>

using namespace bvo::osmero;

// The receive path over a real connection: a raw client socket writes
// bytes exactly as the test cuts them, the server's peer parses them.
class tst_OsmeroMSPeer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoMessagesInOneReadGiveTwoCommands();
    void messageSplitAtAnyByteArrivesOnce();
    void unusableMessagesAreAnswered_data();
    void unusableMessagesAreAnswered();
    void bytesWithoutBraceMakeNoPacket();
    void whitespaceInsideStringsIsKept();
    void debugLogsEveryMessage();
    void firstHelloNamesThePeer();
    void broadcastSkipsTheService();
    void oversizedMessageClosesTheConnection();

private:
    QTcpSocket* connectClient();
    void deliver(QTcpSocket* client, const QByteArray& bytes);
    QVariantMap readAnswer(QTcpSocket* client);

    QScopedPointer<OsmeroMSServer> m_server;
    // In order of connection, like m_clients; deliver() uses a client's index there to find its
    // peer here.
    QList<OsmeroMSPeer*> m_peers;
    // Each accepted command with the peer it came from, in order of arrival. Refused messages
    // leave no entry.
    QList<QPair<OsmeroMSPeer*, AbstractOsmeroMSCommandPtr>> m_received;
    QList<QTcpSocket*> m_clients;
};

void tst_OsmeroMSPeer::init()
{
    m_server.reset(new OsmeroMSServer);
    m_server->setConnection(QHostAddress::LocalHost, 0);
    QVERIFY(m_server->start());
    QVERIFY(m_server->port() != 0);
    connect(m_server.data(), &OsmeroMSServer::connected, this, [this](OsmeroMSPeer* peer) {
        m_peers.append(peer);
        // Connected as soon as the peer is announced, before connectClient() lets the channel
        // treat data, so that no command is missed.
        connect(peer, &OsmeroMSPeer::commandReceived, this,
                [this, peer](AbstractOsmeroMSCommandPtr command) { m_received.append({peer, command}); });
    });
}

void tst_OsmeroMSPeer::cleanup()
{
    qDeleteAll(m_clients);
    m_clients.clear();
    m_received.clear();
    // These are bare pointers obtained from the server, so they are dropped before it is deleted.
    m_peers.clear();
    m_server.reset();
}

// Connects one client and waits until exactly one more peer is listed. Null after 5 seconds
// without a connection or a peer; the socket is in m_clients by then, so cleanup() deletes it in
// that case too.
QTcpSocket* tst_OsmeroMSPeer::connectClient()
{
    auto* client = new QTcpSocket;
    m_clients.append(client);
    const int before = m_peers.size();
    client->connectToHost(QHostAddress::LocalHost, m_server->port());
    if (!client->waitForConnected(5000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return m_peers.size() == before + 1; }, 5000))
        return nullptr;
    QCoreApplication::processEvents(); // the channel starts treating data
    return client;
}

// Hands exactly these bytes to the server's channel before returning.
void tst_OsmeroMSPeer::deliver(QTcpSocket* client, const QByteArray& bytes)
{
    // The server's socket is a child of its channel. Waiting on it directly makes it read and emit
    // readyRead within this call, so tests can check m_received right after without running the
    // event loop. The bytes must not be empty, or there would be nothing to wait for. A failed
    // QVERIFY here leaves only this helper: the calling test goes on, though it is marked as
    // failed.
    auto* serverSocket = m_peers.at(m_clients.indexOf(client))->communicationChannel()->findChild<QTcpSocket*>();
    client->write(bytes);
    QVERIFY(client->waitForBytesWritten(5000));
    QVERIFY(serverSocket->waitForReadyRead(5000));
}

// Takes one line as one answer. After 5 seconds without a whole line the map is empty, so a
// compare in the caller fails on a missing value instead of hanging.
QVariantMap tst_OsmeroMSPeer::readAnswer(QTcpSocket* client)
{
    // The event loop lets the server's socket send what the peer wrote.
    if (!QTest::qWaitFor([client] { return client->canReadLine(); }, 5000))
        return QVariantMap();
    return bvo::bv_json_to_variant(client->readLine()).toMap();
}

void tst_OsmeroMSPeer::twoMessagesInOneReadGiveTwoCommands()
{
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    deliver(client, SetEnvOsmeroMSCommand("a", 1).build() + '\n' + SetEnvOsmeroMSCommand("b", 2).build() + '\n');
    QCOMPARE(m_received.size(), 2);
    // The cast is unchecked; it holds because both messages were built as SetEnvOsmeroMSCommand.
    QCOMPARE(static_cast<SetEnvOsmeroMSCommand*>(m_received.at(0).second.data())->key(), QByteArray("a"));
    QCOMPARE(static_cast<SetEnvOsmeroMSCommand*>(m_received.at(1).second.data())->key(), QByteArray("b"));
}

void tst_OsmeroMSPeer::messageSplitAtAnyByteArrivesOnce()
{
    // Braces and an escaped quote inside strings, and a backslash right
    // before a cut, must not end the message early.
    const QByteArray message = R"({"_msg_id":"SET","key":"k{\"}","value":"a\\b}{"})";
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    // Cuts run from 1 to size - 1, so both halves hold at least one byte, as deliver() needs. All
    // cuts share one connection: a brace depth or escape state left over from one round would
    // spoil the next.
    for (int cut = 1; cut < message.size(); ++cut) {
        deliver(client, message.left(cut));
        QVERIFY2(m_received.isEmpty(), qPrintable(QStringLiteral("early packet at cut %1").arg(cut)));
        deliver(client, message.mid(cut) + '\n');
        QCOMPARE(m_received.size(), 1);
        const auto* set = static_cast<SetEnvOsmeroMSCommand*>(m_received.first().second.data());
        // In the JSON text the key is k{\"} and the value a\\b}{; decoded, they lose one backslash
        // each.
        QCOMPARE(set->key(), QByteArray("k{\"}"));
        QCOMPARE(set->value().toString(), QStringLiteral("a\\b}{"));
        m_received.clear();
    }
}

// The rows expect type 1 for a name that no command has and type 2 for a message that can't be
// read or whose fields are refused. The log line may say more than the answer: an unknown
// operation kind is answered with "Command ill-formed" only, while the log names the kind, 8.
void tst_OsmeroMSPeer::unusableMessagesAreAnswered_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("logLine");
    const QString invalid = QStringLiteral("Not a valid message _msg_id must be defined");
    QTest::newRow("no _msg_id") << QByteArray(R"({"key":"a"})") << 2 << invalid << "Not a valid message";
    QTest::newRow("empty _msg_id") << QByteArray(R"({"_msg_id":""})") << 2 << invalid << "Not a valid message";
    // The stray bytes become part of the packet, which is then not JSON, so the answer is the same
    // as for a missing _msg_id.
    QTest::newRow("stray bytes before the object") << QByteArray(R"(xx{"_msg_id":"SET","key":"a"})") << 2
                                                   << invalid << "Not a valid message";
    QTest::newRow("unknown name") << QByteArray(R"({"_msg_id":"NOPE"})") << 1 << "No command NOPE"
                                  << "NO command NOPE";
    QTest::newRow("HELLO without id") << QByteArray(R"({"_msg_id":"HELLO","id":""})") << 2
                                      << "Command ill-formed" << "Command ill-formed";
    QTest::newRow("operation of unknown kind") << QByteArray(R"({"_msg_id":"ELEVATEDOPERATION","oid":1,"ot":8})")
                                               << 2 << "Command ill-formed"
                                               << "ELEVATEDOPERATION refused: unknown operation kind 8";
    QTest::newRow("FINISHED with an unknown error type")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":7}})") << 2 << "Command ill-formed"
        << "FINISHED refused: unknown error type 7";
    QTest::newRow("FINISHED with an unknown error value key")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"values":[{"key":10,"value":1}]}})") << 2
        << "Command ill-formed" << "FINISHED refused: unknown error value key 10";
    QTest::newRow("LOG without message") << QByteArray(R"({"_msg_id":"LOG","level":3})") << 2
                                         << "Command ill-formed" << "Command ill-formed";
}

void tst_OsmeroMSPeer::unusableMessagesAreAnswered()
{
    QFETCH(QByteArray, message);
    QFETCH(int, type);
    QFETCH(QString, answer);
    QFETCH(QString, logLine);
    LogCapture log;
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    deliver(client, message + '\n');
    const QVariantMap error = readAnswer(client);
    QCOMPARE(error.value("_msg_id").toString(), QStringLiteral("ERROR"));
    QCOMPARE(error.value("type").toInt(), type);
    QCOMPARE(error.value("message").toString(), answer);
    QVERIFY(log.contains(logLine, 5));
    // A refused message is answered but never announced as a command.
    QVERIFY(m_received.isEmpty());

    // The connection stays usable.
    deliver(client, SetEnvOsmeroMSCommand("k", 1).build() + '\n');
    QCOMPARE(m_received.size(), 1);
}

void tst_OsmeroMSPeer::bytesWithoutBraceMakeNoPacket()
{
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    deliver(client, "no brace here ");
    // Leaves time for an answer to arrive, so that finding none means something.
    QTest::qWait(100);
    QVERIFY(client->bytesAvailable() == 0);
    QVERIFY(m_received.isEmpty());
    // They open the next object's packet, which is then not JSON.
    deliver(client, SetEnvOsmeroMSCommand("k", 1).build());
    // The object was sent without a line feed, so its closing brace alone ended the packet. With
    // no answer at all the type would read as 0 and fail here.
    QCOMPARE(readAnswer(client).value("type").toInt(), 2);
}

void tst_OsmeroMSPeer::whitespaceInsideStringsIsKept()
{
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    // Blanks and line feeds around the object are skipped, while the double space, the tab and the
    // line feed inside the value must come back unchanged.
    deliver(client, "\n  " + SetEnvOsmeroMSCommand("k", QStringLiteral(" a  b\tc\n")).build() + " \n");
    QCOMPARE(m_received.size(), 1);
    const auto* set = static_cast<SetEnvOsmeroMSCommand*>(m_received.first().second.data());
    QCOMPARE(set->value().toString(), QStringLiteral(" a  b\tc\n"));
}

void tst_OsmeroMSPeer::debugLogsEveryMessage()
{
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    const QByteArray message = SetEnvOsmeroMSCommand("k", 1).build();
    LogCapture log;
    deliver(client, message + '\n');
    QVERIFY(!log.contains(QString::fromLatin1(message), 0));
    // The variable is looked up again while the connection lives: the same client's next message
    // is logged once it is set.
    qputenv("BV_DEBUG_MS", "");
    deliver(client, message + '\n');
    // Unset before the check, because a failing QVERIFY2 returns at once and would leave the
    // variable set for the tests that follow.
    qunsetenv("BV_DEBUG_MS");
    QVERIFY2(log.contains(QString::fromLatin1(message), 0), "set at all, even empty, it logs what arrives");
}

void tst_OsmeroMSPeer::firstHelloNamesThePeer()
{
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    OsmeroMSPeer* peer = m_peers.first();
    QVERIFY(!peer->isReady());
    QVERIFY(!peer->isService());
    QVERIFY(peer->name().isEmpty());
    QSignalSpy ready(peer, &OsmeroMSPeer::ready);
    deliver(client, HelloMSCommand("first").build() + '\n');
    // The second HELLO still arrives as a command, hence two received, but it neither renames the
    // peer nor emits ready again.
    deliver(client, HelloMSCommand("second").build() + '\n');
    QCOMPARE(ready.count(), 1);
    QCOMPARE(peer->name(), QByteArray("first"));
    QCOMPARE(m_received.size(), 2);
}

void tst_OsmeroMSPeer::broadcastSkipsTheService()
{
    // No peer is connected yet: a broadcast to nobody must do no harm.
    m_server->broadcast(AbstractOsmeroMSCommandPtr(new HelloMSCommand("nobody")));
    QTcpSocket* a = connectClient();
    QTcpSocket* service = connectClient();
    QTcpSocket* b = connectClient();
    QVERIFY(a && service && b);
    deliver(service, HelloMSCommand("OSMERO_SERVICE").build() + '\n');
    // The service connected second, so its peer is at index 1. The id in its HELLO is what marks
    // it as the service.
    QVERIFY(m_peers.at(1)->isService());

    m_server->broadcast(AbstractOsmeroMSCommandPtr(new HelloMSCommand("all")));
    QCOMPARE(readAnswer(a).value("id").toString(), QStringLiteral("all"));
    QCOMPARE(readAnswer(b).value("id").toString(), QStringLiteral("all"));
    // Gives a message wrongly sent to the service time to arrive before its socket is found empty.
    QTest::qWait(100);
    QCOMPARE(service->bytesAvailable(), qint64(0));

    // A client that went stays listed; sending to it does no harm.
    a->abort();
    // The server learns of the abort only through its event loop, so the broadcast waits until the
    // peer shows as gone.
    QTRY_VERIFY(!m_peers.first()->isConnected());
    m_server->broadcast(AbstractOsmeroMSCommandPtr(new HelloMSCommand("again")));
    QCOMPARE(readAnswer(b).value("id").toString(), QStringLiteral("again"));
    // Still a, service and b, although a has left.
    QCOMPARE(m_server->peers().size(), 3);
}

void tst_OsmeroMSPeer::oversizedMessageClosesTheConnection()
{
    LogCapture log;
    QTcpSocket* client = connectClient();
    QVERIFY(client);
    OsmeroMSPeer* peer = m_peers.first();
    // Lowered so that a small message is enough: the 2048 x's alone pass 1024 bytes. The object is
    // never closed, so the limit has to act on an unfinished packet.
    peer->communicationChannel()->setMaximumPacketSize(1024);
    QSignalSpy disconnected(peer, &OsmeroMSPeer::disconnected);
    client->write(R"({"_msg_id":"SET","key":")" + QByteArray(2048, 'x'));
    QTRY_VERIFY(!peer->isConnected());
    QVERIFY(log.contains(QStringLiteral("Packet larger than 1024 bytes - closing the connection"), 5));
    QVERIFY(m_received.isEmpty());
    // The closure must reach the client too, not only show in the server's peer.
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(tst_OsmeroMSPeer)
#include "tst_OsmeroMSPeer.moc"
