/*
 * Speaks just enough HTTP over a blocking socket to learn how a proxy answers CONNECT, then hangs
 * up without using the tunnel. answer() spends one deadline on connecting and reading and returns
 * the first line received; status() turns such a line into a number, giving 0 for the empty line
 * of a failed attempt.
 */
#include "net/ProxyTunnelProbe.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace bvo {
namespace osmero {

namespace {

// Far longer than any status line; what the proxy sends beyond it is not read.
constexpr int MaxStatusLine = 1024;

} // namespace

QByteArray ProxyTunnelProbe::answer(const QNetworkProxy& proxy, const QUrl& target, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    // Without this the socket would follow the application's proxy settings and might reach the
    // proxy through another one.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(proxy.hostName(), proxy.port());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return QByteArray();
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    // Brackets keep an IPv6 address apart from the port: ::1 becomes [::1]:443.
    if (host.contains(':'))
        host = '[' + host + ']';
    const QByteArray authority = host + ':' + QByteArray::number(target.port(443));
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxy.user().isEmpty())
        request += "Proxy-Authorization: Basic "
                   + (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64() + "\r\n";
    socket.write(request + "\r\n");
    QByteArray received;
    while (!received.contains('\n') && received.size() < MaxStatusLine) {
        // Buffered bytes are taken first: waiting would ask for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.read(MaxStatusLine - received.size());
    }
    socket.abort();
    const int end = received.indexOf('\n');
    return end < 0 ? QByteArray() : received.left(end).trimmed();
}

int ProxyTunnelProbe::status(const QByteArray& statusLine)
{
    const QList<QByteArray> words = statusLine.split(' ');
    if (words.size() < 2 || !words.first().startsWith("HTTP/"))
        return 0;
    bool ok = false;
    const int code = words.at(1).toInt(&ok);
    return ok && code >= 100 && code <= 999 ? code : 0;
}

} // namespace osmero
} // namespace bvo
