/*
 * Tests the engine's controller over a real local TCP connection, with a raw socket playing the
 * service. init() connects the two and hands the accepted peer to the controller; the tests then
 * write messages into the socket or read from it what the controller sent. Messages are single
 * lines, so each one written needs a closing newline.
 */
#include "messaging/LogMSCommand.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"
#include "messaging/ProgressMSCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"
#include "service/ElevatedOperations.h"
#include "service/ProcessOsmeroServiceController.h"

#include <vornik/Json.h>

#include <LogCapture.h>

#include <QTcpSocket>
#include <QtTest>

using namespace bvo::osmero;

// The controller on the engine's end of a connection whose other end, the
// service, is a raw socket the test writes to.
class tst_ProcessOsmeroServiceController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serviceMessages();
    void sendsOperationsUntilTheServiceIsLost();

private:
    QScopedPointer<OsmeroMSServer> m_server;
    QScopedPointer<QTcpSocket> m_service;
    QScopedPointer<ProcessOsmeroServiceController> m_controller;
};

void tst_ProcessOsmeroServiceController::init()
{
    m_server.reset(new OsmeroMSServer);
    // Port 0 lets the system pick a free one, which is why the socket has to ask port() after the
    // start.
    m_server->setConnection(QHostAddress::LocalHost, 0);
    QVERIFY(m_server->start());
    OsmeroMSPeer* peer = nullptr;
    connect(m_server.data(), &OsmeroMSServer::connected, this, [&peer](OsmeroMSPeer* accepted) { peer = accepted; });
    m_service.reset(new QTcpSocket);
    m_service->connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(m_service->waitForConnected(5000));
    // The socket may be connected before the server has announced its peer, and the controller
    // cannot be built without one.
    QTRY_VERIFY(peer);
    m_controller.reset(new ProcessOsmeroServiceController(peer));
}

void tst_ProcessOsmeroServiceController::cleanup()
{
    // The reverse of the order in init(), so the controller goes before the server that its peer
    // came from.
    m_controller.reset();
    m_service.reset();
    m_server.reset();
}

void tst_ProcessOsmeroServiceController::serviceMessages()
{
    LogCapture log;
    QSignalSpy finished(m_controller.data(), &AbstractOsmeroServiceController::operationFinished);
    m_service->write(LogMSCommand(QStringLiteral("m"), 4).build() + '\n');
    m_service->write(ProgressMSCommand(Progress(0.5)).build() + '\n');
    m_service->write(ElevatedOperationFinishedCommand(3, true).build() + '\n');
    m_service->write(ElevatedOperationFinishedCommand(4, false, QStringLiteral("why")).build() + '\n');
    // The lines arrive in the order written, so once both reports are in, the log and progress
    // messages before them have been handled too.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
    QCOMPARE(finished.first(), (QVariantList{3, true, QString()}));
    QCOMPARE(finished.last(), (QVariantList{4, false, QStringLiteral("why")}));
    QCOMPARE(log.count(QStringLiteral("[Service] m"), 4), 1);
    // A message the controller has no use for is logged and skipped; the reports after it still
    // get through.
    QCOMPARE(log.count(QStringLiteral("Unexpected message PROGRESS"), 4), 1);
}

void tst_ProcessOsmeroServiceController::sendsOperationsUntilTheServiceIsLost()
{
    ElevatedMkpathOperation mkpath(QStringLiteral("/a"));
    mkpath.setId(7);
    QVERIFY(m_controller->execute(&mkpath));
    // Runs the event loop until a whole line is there, as readLine() could otherwise return part
    // of one.
    QVERIFY(QTest::qWaitFor([this] { return m_service->canReadLine(); }, 5000));
    const QVariantMap sent = bvo::bv_json_to_variant(m_service->readLine()).toMap();
    QCOMPARE(sent.value("_msg_id").toString(), QStringLiteral("ELEVATEDOPERATION"));
    QCOMPARE(sent.value("oid").toInt(), 7);

    QSignalSpy lost(m_controller.data(), &AbstractOsmeroServiceController::serviceLost);
    m_service->abort();
    // The loss is noticed only in the event loop. From then on execute() returns false, which
    // tells the caller that the operation was not sent.
    QVERIFY(lost.wait(5000));
    QVERIFY(!m_controller->execute(&mkpath));
}

QTEST_GUILESS_MAIN(tst_ProcessOsmeroServiceController)
#include "tst_ProcessOsmeroServiceController.moc"
