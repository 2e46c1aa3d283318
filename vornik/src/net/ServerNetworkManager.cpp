/*
 * Listens on a configured address and port and announces each accepted TCP socket through a
 * signal. setConnection must come before start, as a server that already listens keeps its
 * address.
 */
#include <vornik/net/ServerNetworkManager.h>

#include <QTcpSocket>

namespace bvo {
namespace net {

ServerNetworkManager::ServerNetworkManager(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ServerNetworkManager::acceptConnections);
    connect(&m_server, &QTcpServer::acceptError, this, [this] { emit error(m_server.errorString()); });
}

ServerNetworkManager::~ServerNetworkManager() = default;

void ServerNetworkManager::setConnection(const QHostAddress& address, quint16 port)
{
    m_address = address;
    m_port = port;
}

bool ServerNetworkManager::start()
{
    if (m_server.isListening())
        return true;
    if (m_server.listen(m_address, m_port))
        return true;
    emit error(m_server.errorString());
    return false;
}

void ServerNetworkManager::stop()
{
    m_server.close();
}

quint16 ServerNetworkManager::port() const
{
    // With port 0 configured the system picks one, so the listening server is asked rather than
    // m_port.
    return m_server.isListening() ? m_server.serverPort() : 0;
}

void ServerNetworkManager::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        emit newConnection(socket);
}

} // namespace net
} // namespace bvo
