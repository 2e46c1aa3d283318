/*
 * Accepts clients, wraps each socket in a channel and a peer, and passes commands on to the peers
 * it has listed.
 */
#include "messaging/OsmeroMSServer.h"

#include "messaging/OsmeroMSJSonCommunicationChannel.h"
#include "messaging/OsmeroMSPeer.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

OsmeroMSServer::OsmeroMSServer(QObject* parent) : ServerNetworkManager(parent)
{
    connect(this, &ServerNetworkManager::newConnection, this, &OsmeroMSServer::onClientConnected);
    connect(this, &ServerNetworkManager::error, this, &OsmeroMSServer::onError);
}

OsmeroMSServer::~OsmeroMSServer() = default;

QList<OsmeroMSPeer*> OsmeroMSServer::peers() const
{
    return m_peers;
}

void OsmeroMSServer::broadcast(AbstractOsmeroMSCommandPtr command)
{
    // Looping over a copy keeps the iteration valid if m_peers changes during a send.
    const QList<OsmeroMSPeer*> peers = m_peers;
    for (OsmeroMSPeer* peer : peers) {
        // A peer that has not yet sent HELLO has an empty name, so it does not count as the
        // service and receives the command.
        if (!peer->isService())
            peer->sendCommand(command);
    }
}

void OsmeroMSServer::onClientConnected(bvo::net::Socket* socket)
{
    BV_LOG(3, QStringLiteral("OsmeroMSServer: new client connected"));
    auto* peer = new OsmeroMSPeer(this);
    peer->setCommunicationChannel(new OsmeroMSJSonCommunicationChannel(socket));
    // Data is let through only after setCommunicationChannel() has connected the peer to the
    // channel's messages; earlier, a message could arrive with no receiver.
    peer->communicationChannel()->allowTreatmentOfIncommingData(true);
    m_peers.append(peer);
    emit connected(peer);
}

void OsmeroMSServer::onError(QString error)
{
    bvLog(5) << error;
}

} // namespace osmero
} // namespace bvo
