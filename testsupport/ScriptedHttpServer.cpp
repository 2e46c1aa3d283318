/*
 * Answers HTTP requests from a table keyed by method and path. The bytes of each connection gather
 * in a buffer until the blank line that ends the headers; then the request is parsed, recorded and
 * handed to its responder, whose script decides how much is written and whether the connection
 * closes. It is all driven by socket signals, so answers need a turning event loop.
 */
#include "ScriptedHttpServer.h"

#include <QTcpSocket>

ScriptedHttpServer::ScriptedHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

void ScriptedHttpServer::answer(const QByteArray& method, const QByteArray& path, const Script& script)
{
    // A fixed script becomes a responder that ignores its request, so one table serves both kinds.
    answer(method, path, [script](const Request&) { return script; });
}

void ScriptedHttpServer::answer(const QByteArray& method, const QByteArray& path, const Responder& responder)
{
    // A second answer for the same method and path replaces the first. The path has its leading
    // slash here, but not in url(): url("a/b") is answered by "GET" with "/a/b".
    m_scripts.insert(method + ' ' + path, responder);
}

QByteArray ScriptedHttpServer::response(const QByteArray& status, const QByteArray& body,
                                        const QList<QByteArray>& headers)
{
    QByteArray text = "HTTP/1.1 " + status + "\r\n";
    bool hasLength = false;
    for (const QByteArray& header : headers) {
        text += header + "\r\n";
        // A length given by the caller stays as it is, even one that disagrees with the body.
        hasLength = hasLength || header.toLower().startsWith("content-length:");
    }
    if (!hasLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "Connection: close\r\n\r\n" + body;
}

bool ScriptedHttpServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
}

void ScriptedHttpServer::onConnection()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            // Dropped with the connection, so a later socket at the same address does not find old
            // bytes.
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onData(QTcpSocket* socket)
{
    QByteArray& pending = m_pending[socket];
    pending += socket->readAll();
    const int end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = pending.left(end).split('\n');
    // `pending` is not used after this: closing the socket below may remove its entry from the
    // hash.
    pending.clear();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (const QByteArray& line : lines) {
        // "Range: bytes=5-" is kept as "bytes=5-".
        if (line.toLower().startsWith("range:"))
            request.range = line.mid(6).trimmed();
    }
    m_requests.append(request);

    // Called where it is kept: a responder may count what it answered.
    const auto responder = m_scripts.constFind(request.method + ' ' + request.path);
    const Script script = responder != m_scripts.constEnd()
                              ? responder.value()(request)
                              : Script{response("404 Not Found", "no such script"), -1};
    if (script.sendBytes == -1) {
        socket->write(script.raw);
        // Closes only after the bytes just queued have been sent.
        socket->disconnectFromHost();
    } else {
        socket->write(script.raw.left(int(script.sendBytes)));
    }
}
