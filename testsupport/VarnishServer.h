#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QUrl>

// varnish (/usr/sbin/varnishd) as the distribution ships it, on 127.0.0.1
// with a free port, in front of a backend on 127.0.0.1 (the test's nginx or
// lighttpd): a cache between the engine and a center, which serves one byte
// range a request (206) and answers a request for several with 416. It keeps
// nothing (TTL 0), so each answer is the backend's as it is now. Its VCL, its
// working directory (shared memory, compiled VCL) and its output live in its
// own temporary directory; varnishd runs in the foreground as the test's
// child, without a jail (as root, the unix jail's users could not read that
// directory), and stops, with its worker process, when the object dies.
class VarnishServer
{
public:
    explicit VarnishServer(quint16 backendPort);
    VarnishServer(const VarnishServer&) = delete;
    VarnishServer& operator=(const VarnishServer&) = delete;

    // Starts varnishd and waits until it accepts connections; false with
    // errorString() when it cannot be started.
    bool start();
    QString errorString() const { return m_server.errorString(); }

    QUrl baseUrl() const; // http://127.0.0.1:<port>/
    QUrl url(const QString& path) const;

private:
    bool prepare(quint16 port, const QString& dir, QStringList* arguments, QString* error) const;

    ServerProcess m_server;
    quint16 m_backendPort;
};
