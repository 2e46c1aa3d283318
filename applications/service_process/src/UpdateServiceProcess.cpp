/*
 * Connects to the engine's local port, lets both sides prove they know the secret and only then
 * accepts operations. The order of the signal connections enforces this: commands reach
 * onCommandReceived() no sooner than onAuthenticated() has connected them. Accepted operations go
 * to the threaded runner, and their results return through onOperationFinished() to the same peer.
 */
#include "UpdateServiceProcess.h"

#include "messaging/OsmeroMSHandshake.h"
#include "messaging/OsmeroMSJSonCommunicationChannel.h"
#include "messaging/OsmeroMSLogFormater.h"
#include "messaging/OsmeroMSLogOutput.h"
#include "messaging/OsmeroMSPeer.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"
#include "service/ElevatedOperations.h"

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

namespace bvo {
namespace osmero {

namespace {
const int ConnectTimeout = 30000; // ms
} // namespace

UpdateServiceProcess::UpdateServiceProcess(const QByteArray& secret, const ServiceFolders& allowedDirectories,
                                           QObject* parent)
    : QObject(parent), m_peer(new OsmeroMSPeer(this)), m_secret(secret)
{
    m_runner.setAllowedDirectories(allowedDirectories);
    connect(&m_runner, &ElevatedOperationsThreadedRunner::operationFinished, this,
            &UpdateServiceProcess::onOperationFinished);
}

UpdateServiceProcess::~UpdateServiceProcess()
{
    // The logger outlives this object and would keep writing to a peer that is destroyed with it.
    // There is no output to remove if the handshake never succeeded.
    if (m_logOutput)
        bvo::Logger::instance().removeOutput(m_logOutput);
}

// Has to run inside the event loop, since QCoreApplication::exit() does nothing before exec();
// main() therefore queues the call.
void UpdateServiceProcess::connectToServer(quint16 port)
{
    BV_LOG(3, QStringLiteral("Starting server"));
    auto* socket = new QTcpSocket;
    connect(socket, &QTcpSocket::connected, this, &UpdateServiceProcess::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &UpdateServiceProcess::onDisconnected);
    socket->connectToHost(QHostAddress::LocalHost, port, QIODevice::ReadWrite);
    // onConnected() already runs during this wait, as the socket emits connected() from inside it.
    if (!socket->waitForConnected(ConnectTimeout)) {
        BV_LOG(5, QStringLiteral("Error - waitForConnected() failed"));
        QCoreApplication::exit(1);
    }
}

void UpdateServiceProcess::onConnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    m_peer->setCommunicationChannel(new OsmeroMSJSonCommunicationChannel(socket));
    // Nothing but the handshake is heard before the engine has proven itself.
    auto* handshake = new OsmeroMSHandshake(OsmeroMSHandshake::Service, m_peer, m_secret, this);
    connect(handshake, &OsmeroMSHandshake::succeeded, this, &UpdateServiceProcess::onAuthenticated);
    connect(handshake, &OsmeroMSHandshake::failed, this, [] { QCoreApplication::exit(1); });
    handshake->start();
    // Comes last: data let in before the handshake listens could be missed.
    m_peer->communicationChannel()->allowTreatmentOfIncommingData(true);
}

void UpdateServiceProcess::onAuthenticated()
{
    m_authenticated = true;
    connect(m_peer, &OsmeroMSPeer::commandReceived, this, &UpdateServiceProcess::onCommandReceived);
    m_logOutput.reset(new OsmeroMSLogOutput(m_peer));
    m_logOutput->setFormatter(QSharedPointer<bvo::AbstractLogFormatter>(new OsmeroMSLogFormater));
    bvo::Logger::instance().addOutput(m_logOutput);
}

void UpdateServiceProcess::onCommandReceived(AbstractOsmeroMSCommandPtr cmd)
{
    // The name check is what makes the static_cast below valid.
    if (cmd->name() != "ELEVATEDOPERATION") {
        BV_LOG(4, QStringLiteral("Unexpected message ") + QString::fromLatin1(cmd->name()));
        return;
    }
    // The operation parse() made is ours until it has finished.
    m_runner.execute(static_cast<ElevatedOperationCommand*>(cmd.data())->takeOperation().release());
}

void UpdateServiceProcess::onOperationFinished(ElevatedOperation* operation)
{
    // The command is built from the operation, so the deletion has to follow. The runner got the
    // operation as a bare pointer, and this is where its life ends.
    m_peer->sendCommand(new ElevatedOperationFinishedCommand(operation->id(), operation->result(), operation->refusal()));
    delete operation;
}

void UpdateServiceProcess::onDisconnected()
{
    // A connection lost before the handshake succeeded counts as a failure.
    QCoreApplication::exit(m_authenticated ? 0 : 1);
}

} // namespace osmero
} // namespace bvo
