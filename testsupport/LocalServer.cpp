/*
 * Finds a loopback port for a test server and follows the server's process until it listens or
 * ends. The port is only a candidate: startOnFreePort hands it to the caller's launch, and draws a
 * new one when launch reports it taken.
 */
#include "LocalServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace local_server {

quint16 pickFreePort()
{
    // Port 0 lets the system choose. The probe closes as it goes out of scope, so the number
    // returned is free but not reserved.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

quint16 startOnFreePort(const std::function<bool(quint16, bool*)>& launch, QString* error)
{
    // The port is free when picked but may be taken before the server binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = pickFreePort();
        if (port == 0) {
            *error = QStringLiteral("no free port");
            return 0;
        }
        bool addressInUse = false;
        if (launch(port, &addressInUse))
            return port;
        if (!addressInUse)
            return 0;
    }
    return 0;
}

Wait waitUntilListening(QProcess& process, quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The 20 ms wait also spaces the attempts: a refused connection returns at once, and the
        // loop would otherwise spin.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            return Wait::Exited;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return Wait::Listening;
    }
    return Wait::TimedOut;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace local_server
