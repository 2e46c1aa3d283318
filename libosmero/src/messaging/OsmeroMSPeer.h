#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <vornik/net/Peer.h>

namespace bvo {
namespace osmero {

// One end of a connection of the local command protocol. It is named by the
// first HELLO it receives; a peer named "OSMERO_SERVICE" counts as the
// service. Used on its own thread only.
class OsmeroMSPeer : public bvo::net::Peer
{
    Q_OBJECT

public:
    explicit OsmeroMSPeer(QObject* parent = nullptr);
    ~OsmeroMSPeer() override;

    // The caller then allows the channel to treat incoming data.
    void setCommunicationChannel(bvo::net::CommunicationChannel* channel) override;

    // Sends the command's text and a line end. Neither may be null; the
    // plain-pointer form takes the command and deletes it before returning.
    // False when the connection is gone or the message is larger than the
    // receiving end accepts (then nothing is sent).
    bool sendCommand(AbstractOsmeroMSCommandPtr command);
    bool sendCommand(AbstractOsmeroMSCommand* command);

    bool isReady() const;
    QByteArray name() const;
    bool isService() const;

signals:
    void ready();
    void commandReceived(bvo::osmero::AbstractOsmeroMSCommandPtr cmd);

private slots:
    void onMessageReceived(QByteArray message);

private:
    QByteArray m_name;
};

} // namespace osmero
} // namespace bvo
