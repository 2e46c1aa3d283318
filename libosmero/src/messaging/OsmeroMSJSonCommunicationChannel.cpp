/*
 * Pairs a socket with a new JSonPacketEndHandler, so that each channel keeps its own scan state,
 * and sets the normal size limit.
 */
#include "messaging/OsmeroMSJSonCommunicationChannel.h"

#include "messaging/JSonPacketEndHandler.h"

namespace bvo {
namespace osmero {

OsmeroMSJSonCommunicationChannel::OsmeroMSJSonCommunicationChannel(QTcpSocket* socket, QObject* parent)
    : CommunicationChannel(socket, new JSonPacketEndHandler, parent)
{
    setMaximumPacketSize(MaximumMessageSize);
}

} // namespace osmero
} // namespace bvo
