#pragma once

#include <vornik/VornikExport.h>

#include <QObject>
#include <QString>

namespace bvo {
namespace net {

class CommunicationChannel;

// One end of a connection, speaking through its communication channel.
class VORNIK_EXPORT Peer : public QObject
{
    Q_OBJECT

public:
    explicit Peer(QObject* parent = nullptr);
    ~Peer() override;

    // Takes the channel (it becomes a child of the peer); called once.
    virtual void setCommunicationChannel(CommunicationChannel* channel);
    CommunicationChannel* communicationChannel() const;

    // Sends the text one byte per character (Latin-1). Without a channel or
    // on a closed connection the text is dropped and false returned.
    bool send(const QString& text);
    bool isConnected() const;
    // Drops the connection.
    void close();

signals:
    void disconnected();

private:
    CommunicationChannel* m_channel = nullptr; // child of this peer
};

} // namespace net
} // namespace bvo
