#pragma once

#include "ServerProcess.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

// A small server of ours, a python3 script from testsupport/sinks, on
// 127.0.0.1 with a free port. It appends one JSON object a line to a record
// file in its own temporary directory; the server stops when the object
// dies. Debian's /usr/bin/python3 runs it: the one its modules
// (python3-aiosmtpd) are installed for.
class LoopbackSink
{
public:
    // script: a file name in testsupport/sinks; arguments follow --port and
    // --record.
    explicit LoopbackSink(const QString& script, const QStringList& arguments = {});
    virtual ~LoopbackSink() = default;
    LoopbackSink(const LoopbackSink&) = delete;
    LoopbackSink& operator=(const LoopbackSink&) = delete;

    // Starts the server and waits until it accepts connections; false with
    // errorString() when it cannot be started.
    bool start() { return m_server.start(); }
    void stop() { m_server.stop(); }
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.port(); }

protected:
    // The whole lines of the record file so far, oldest first.
    QList<QVariantMap> records() const;
    // Waits (event loop running) until the record file holds count lines.
    bool waitForRecords(int count, int timeoutMs) const;

private:
    ServerProcess m_server;
};
