/*
 * Gives one communication channel a text interface and passes on its disconnected signal; without
 * a channel, sending fails and the peer counts as not connected.
 */
#include <vornik/net/Peer.h>

#include <vornik/net/CommunicationChannel.h>

namespace bvo {
namespace net {

Peer::Peer(QObject* parent) : QObject(parent)
{
}

Peer::~Peer() = default;

void Peer::setCommunicationChannel(CommunicationChannel* channel)
{
    m_channel = channel;
    // Ties the channel's life to the peer, which deletes it as its child.
    m_channel->setParent(this);
    connect(m_channel, &CommunicationChannel::disconnected, this, &Peer::disconnected);
}

CommunicationChannel* Peer::communicationChannel() const
{
    return m_channel;
}

bool Peer::send(const QString& text)
{
    return m_channel && m_channel->send(text.toLatin1());
}

bool Peer::isConnected() const
{
    return m_channel && m_channel->isConnected();
}

void Peer::close()
{
    if (m_channel)
        m_channel->close();
}

} // namespace net
} // namespace bvo
