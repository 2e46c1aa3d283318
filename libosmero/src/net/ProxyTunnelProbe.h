#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QUrl>

namespace bvo {
namespace osmero {

// What an HTTP proxy answers when asked to open a tunnel for an https URL.
// Qt keeps nothing of that answer when it is no 200: a proxy that refuses
// the user name and password with 401 fails a reply the way a proxy that
// is down does. Asked again here, on a connection of its own, the proxy
// says which it was.
class ProxyTunnelProbe
{
public:
    // The status line `proxy` answers to a CONNECT for `target`'s host and
    // port, with the proxy's own user name and password when it has them;
    // empty when it takes no connection or sends no status line within
    // `timeoutMs`. Blocks the calling thread that long at most.
    static QByteArray answer(const QNetworkProxy& proxy, const QUrl& target, int timeoutMs);
    // The status of a status line ("HTTP/1.0 401 Unauthorized" gives 401);
    // 0 when it is none.
    static int status(const QByteArray& statusLine);
};

} // namespace osmero
} // namespace bvo
