/*
 * Forwards log records to a peer as LOG commands, doing nothing once the peer has been destroyed.
 */
#include "messaging/OsmeroMSLogOutput.h"

#include "messaging/LogMSCommand.h"
#include "messaging/OsmeroMSPeer.h"

namespace bvo {
namespace osmero {

OsmeroMSLogOutput::OsmeroMSLogOutput(OsmeroMSPeer* peer) : m_peer(peer)
{
    setMinimumLevel(0);
}

void OsmeroMSLogOutput::write(const bvo::LogRecord& record)
{
    OsmeroMSPeer* peer = m_peer.data();
    if (!peer)
        return;
    const QString line = formatter()->format(record);
    const int level = record.level;
    // The text and level are captured by value because the call runs later. With the peer as
    // context object, Qt drops the pending call if the peer is destroyed first.
    QMetaObject::invokeMethod(
        peer, [peer, line, level] { peer->sendCommand(new LogMSCommand(line, level)); }, Qt::QueuedConnection);
}

} // namespace osmero
} // namespace bvo
