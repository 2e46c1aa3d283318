#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A hostile HTTP server on 127.0.0.1 with a free port, for the answers a
// real server never gives: each request line (method and path) gets a fixed
// raw answer, written as it stands, possibly only in part. Runs in the
// test's thread: the test keeps its event loop turning while it waits.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    // Answer to one request: `raw` (status line, headers and body as sent);
    // only its first `sendBytes` bytes when that is not -1, after which the
    // connection stays open and silent. An empty answer with sendBytes 0 is
    // a server that accepts and never answers.
    struct Script
    {
        QByteArray raw;
        qint64 sendBytes = -1;
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray range; // the Range header, empty when none
    };

    // An answer made for each request: from its Range header, or from how
    // many requests came before it.
    using Responder = std::function<Script(const Request&)>;

    ScriptedHttpServer();

    // Every request for `path` with `method` gets `script`; unknown ones a 404.
    void answer(const QByteArray& method, const QByteArray& path, const Script& script);
    void answer(const QByteArray& method, const QByteArray& path, const Responder& responder);
    // A whole answer with `status` (and reason), headers and body; the
    // Content-Length is added unless the headers hold one.
    static QByteArray response(const QByteArray& status, const QByteArray& body,
                               const QList<QByteArray>& headers = {});

    bool start();
    QUrl url(const QString& path) const;
    QList<Request> requests() const { return m_requests; }

private slots:
    void onConnection();

private:
    void onData(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QByteArray, Responder> m_scripts; // "METHOD path"
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
};
