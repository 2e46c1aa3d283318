/*
 * Cuts the byte stream of a TCP socket into packets and emits each as textMessageReceived.
 * Arriving bytes gather in the input buffer, where the end handler says whether a whole packet is
 * there and how long it is. Receivers can pause this or close the channel, even from within the
 * signal.
 */
#include <vornik/net/CommunicationChannel.h>

#include <vornik/Logger.h>
#include <vornik/net/AbstractPacketEndHandler.h>

#include <QPointer>
#include <QTcpSocket>

namespace bvo {
namespace net {

namespace {
// Read in slices, so that an oversized packet is caught within one slice of
// the limit whatever the socket has buffered.
const qint64 ReadSlice = 64 * 1024;
} // namespace

CommunicationChannel::CommunicationChannel(QTcpSocket* socket, AbstractPacketEndHandler* endHandler, QObject* parent)
    : QObject(parent), m_socket(socket), m_endHandler(endHandler)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &CommunicationChannel::treatIncomingData);
    connect(m_socket, &QTcpSocket::disconnected, this, &CommunicationChannel::disconnected);
}

CommunicationChannel::~CommunicationChannel() = default;

const QByteArray& CommunicationChannel::inBuffer() const
{
    return m_inBuffer;
}

void CommunicationChannel::allowTreatmentOfIncommingData(bool allow)
{
    m_treat = allow;
    // Queued, so that bytes that arrived during the pause are treated after the caller has
    // returned, not inside its call.
    if (allow)
        QMetaObject::invokeMethod(this, &CommunicationChannel::treatIncomingData, Qt::QueuedConnection);
}

void CommunicationChannel::setMaximumPacketSize(int bytes)
{
    m_maximumPacketSize = bytes;
}

int CommunicationChannel::maximumPacketSize() const
{
    return m_maximumPacketSize;
}

bool CommunicationChannel::send(const QByteArray& bytes)
{
    if (!isConnected())
        return false;
    return m_socket->write(bytes) == bytes.size();
}

bool CommunicationChannel::isConnected() const
{
    return !m_closed && m_socket->state() == QAbstractSocket::ConnectedState;
}

void CommunicationChannel::close()
{
    if (m_closed)
        return;
    // Set before abort, which may emit disconnected at once: a receiver that calls close again
    // then returns early.
    m_closed = true;
    m_treat = false;
    m_inBuffer.clear();
    m_socket->abort();
}

void CommunicationChannel::treatIncomingData()
{
    // A receiver may close the channel while a packet is handed out.
    const QPointer<CommunicationChannel> self(this);
    while (self && m_treat && m_socket->bytesAvailable() > 0) {
        m_inBuffer += m_socket->read(ReadSlice);
        // self comes first: a receiver may have deleted the channel, and m_treat would then be
        // read from a dead object.
        while (self && m_treat && m_endHandler->containsCompletePacket(this)) {
            const int size = m_endHandler->sizeofFirstCompletePacket(this);
            const QByteArray packet = m_inBuffer.left(size);
            m_inBuffer.remove(0, size);
            m_endHandler->reset(this);
            emit textMessageReceived(packet);
        }
        // Measures what is left after the complete packets are taken out; a limit of 0 or less
        // turns the check off.
        if (self && m_treat && m_maximumPacketSize > 0 && m_inBuffer.size() > m_maximumPacketSize) {
            BV_LOG(5, QStringLiteral("Packet larger than %1 bytes - closing the connection").arg(m_maximumPacketSize));
            close();
        }
    }
}

} // namespace net
} // namespace bvo
