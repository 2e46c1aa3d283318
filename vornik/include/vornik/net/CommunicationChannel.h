#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QObject>

#include <memory>

class QTcpSocket;

namespace bvo {
namespace net {

class AbstractPacketEndHandler;

// A connected TCP socket cut into packets by a packet-end handler. Lives on
// the thread of its socket and is used there only. Incoming bytes are left
// in the socket until allowTreatmentOfIncommingData(true), so that the
// receiver can connect first.
class VORNIK_EXPORT CommunicationChannel : public QObject
{
    Q_OBJECT

public:
    // Takes the socket and the handler.
    CommunicationChannel(QTcpSocket* socket, AbstractPacketEndHandler* endHandler, QObject* parent = nullptr);
    ~CommunicationChannel() override;

    // Bytes received and not yet handed out as packets.
    const QByteArray& inBuffer() const;

    // With true, bytes already received are treated from the next turn of
    // the event loop on, and new ones as they come.
    void allowTreatmentOfIncommingData(bool allow);

    // An unfinished packet that grows beyond this many bytes closes the
    // connection (0: no limit, the default).
    void setMaximumPacketSize(int bytes);
    int maximumPacketSize() const;

    // Queues the bytes for sending; false when the connection is closed.
    bool send(const QByteArray& bytes);
    bool isConnected() const;
    // Drops the connection at once; nothing more is received or sent.
    void close();

signals:
    // One complete packet. Receivers may close the channel but must not
    // delete it from here (use deleteLater).
    void textMessageReceived(QByteArray message);
    void disconnected();

private:
    void treatIncomingData();

    QTcpSocket* m_socket; // child of this channel
    std::unique_ptr<AbstractPacketEndHandler> m_endHandler;
    QByteArray m_inBuffer;
    int m_maximumPacketSize = 0;
    bool m_treat = false;
    bool m_closed = false;
};

} // namespace net
} // namespace bvo
