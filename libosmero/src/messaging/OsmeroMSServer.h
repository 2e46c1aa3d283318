#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <vornik/net/ServerNetworkManager.h>

#include <QList>

namespace bvo {
namespace osmero {

class OsmeroMSPeer;

// The engine's listener of the local command protocol: one peer, a child of
// the server, per client that connects. Peers stay listed after their
// client has gone.
class OsmeroMSServer : public bvo::net::ServerNetworkManager
{
    Q_OBJECT

public:
    explicit OsmeroMSServer(QObject* parent = nullptr);
    ~OsmeroMSServer() override;

    QList<OsmeroMSPeer*> peers() const;

public slots:
    // Sends the command to every peer but the service.
    void broadcast(bvo::osmero::AbstractOsmeroMSCommandPtr command);

signals:
    // The peer already listens to its channel.
    void connected(bvo::osmero::OsmeroMSPeer* peer);

private slots:
    void onClientConnected(bvo::net::Socket* socket);
    void onError(QString error);

private:
    QList<OsmeroMSPeer*> m_peers; // children of this server
};

} // namespace osmero
} // namespace bvo
