#pragma once

#include "ServerProcess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A real nginx (/usr/sbin/nginx) on 127.0.0.1 with a free port, for network
// tests. Everything it writes (config, pid, logs, temp files) lives in its own
// temporary directory; the server stops when the object dies.
//
// It serves the tree given to the constructor (gzip off, multi-range answers
// on) and these fixed locations:
//   /single-range/<path>   the tree with max_ranges 1: a multi-range request
//                          is answered 200 with the whole file
//   /redirect/<n>/<path>   a chain of n relative redirects (n <= 20) ending at
//                          /<path>
//   /redirect-file         302 to file:///etc/passwd
//   /redirect-ftp          302 to an ftp: URL
//   /status/404, /status/500
//   /stall/<path>          the tree, 1 KiB at full speed then 1 byte per
//                          second; a HEAD there answers 503
// Further `location` blocks can be added with addServerConfig before start();
// "@PORT@" and "@ROOT@" in them stand for the port and the served tree.
class NginxServer
{
public:
    // One line of the access log.
    struct Request
    {
        QString method;
        QString uri;      // as requested, query included
        int status = 0;
        QString range;    // the Range header, empty when none
        qint64 bytesSent = 0;
        QString userAgent;
        QByteArray body;  // only where nginx read it: locations with proxy_pass
    };

    // Serves `rootDir`; with an empty one, an empty directory of its own
    // (see rootDir()) that the test may fill.
    explicit NginxServer(const QString& rootDir = QString());
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Text placed inside the server block (locations and directives).
    void addServerConfig(const QString& snippet);

    // Starts nginx and waits until it accepts connections; false with
    // errorString() when it cannot be started.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const;

    quint16 port() const;
    QString rootDir() const;
    QUrl baseUrl() const;                 // http://127.0.0.1:<port>/
    QUrl url(const QString& path) const;  // path relative to the base URL

    // The access log so far, oldest first; it holds every request whose
    // answer a client has wholly received.
    QList<Request> requests() const;
    // Waits (event loop running) until the log holds at least `count` lines.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    QString errorLog() const;

private:
    QString writeConfig(quint16 port) const;
    // Writes nginx.conf into the server's directory d and gives nginx's arguments.
    bool prepare(quint16 port, const QString& d, QStringList* arguments, QString* error) const;
    // Returns once nginx has logged every answer it sent before the call.
    void settleLog() const;

    ServerProcess m_server;
    QString m_root;
    QStringList m_snippets;
};
