#pragma once

#include <vornik/net/CommunicationChannel.h>

namespace bvo {
namespace osmero {

// The protocol's channel: a socket cut into JSON messages, each at most
// MaximumMessageSize bytes.
class OsmeroMSJSonCommunicationChannel : public bvo::net::CommunicationChannel
{
    Q_OBJECT

public:
    static const int MaximumMessageSize = 64 * 1024 * 1024;

    // Takes the connected socket.
    explicit OsmeroMSJSonCommunicationChannel(QTcpSocket* socket, QObject* parent = nullptr);
};

} // namespace osmero
} // namespace bvo
