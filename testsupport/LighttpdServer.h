#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QUrl>

// lighttpd (/usr/sbin/lighttpd) as the distribution ships it, on 127.0.0.1
// with a free port, serving one tree: a second real server, which answers
// multi-range requests its own way (it merges nearby ranges into one
// part). Its config and logs live in its own temporary directory; it runs
// in the foreground as the test's child and stops when the object dies.
class LighttpdServer
{
public:
    explicit LighttpdServer(const QString& rootDir);
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;

    // Starts lighttpd and waits until it accepts connections; false with
    // errorString() when it cannot be started.
    bool start();
    QString errorString() const { return m_server.errorString(); }

    QUrl baseUrl() const; // http://127.0.0.1:<port>/
    QUrl url(const QString& path) const;

private:
    bool prepare(quint16 port, const QString& dir, QStringList* arguments, QString* error) const;

    ServerProcess m_server;
    QString m_root;
};
