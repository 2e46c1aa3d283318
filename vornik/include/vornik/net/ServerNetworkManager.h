#pragma once

#include <vornik/VornikExport.h>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>


namespace bvo {
namespace net {

using Socket = QTcpSocket;

// A TCP listener that hands each accepted connection over as a socket.
class VORNIK_EXPORT ServerNetworkManager : public QObject
{
    Q_OBJECT

public:
    explicit ServerNetworkManager(QObject* parent = nullptr);
    ~ServerNetworkManager() override;

    // Where start() listens; port 0 lets the system choose.
    void setConnection(const QHostAddress& address, quint16 port);
    // Starts listening; false (and error()) when it cannot.
    virtual bool start();
    virtual void stop();
    // The port actually bound; 0 while not listening.
    quint16 port() const;

signals:
    // The receiver takes the socket (its parent is the listener until then).
    void newConnection(bvo::net::Socket* socket);
    void error(QString message);

private:
    void acceptConnections();

    QTcpServer m_server;
    QHostAddress m_address = QHostAddress::LocalHost;
    quint16 m_port = 0;
};

} // namespace net
} // namespace bvo
