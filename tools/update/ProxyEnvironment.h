#pragma once

#include <QString>
#include <QUrl>

namespace bvo {
namespace osmero {

// The proxy settings osmero-update takes from its environment, as curl and
// most command-line tools do: http_proxy, https_proxy and no_proxy, each
// also spelled in capitals. Qt's own look-up reads the lower-case ones only.
class ProxyEnvironment
{
public:
    // The proxy that the requests to one URL go through.
    struct Route
    {
        QString hostAndPort; // "proxy.example:3128"; empty for a direct connection
        QString variable;    // the variable the proxy came from, as the user spelled it
        bool withCredentials = false; // that variable's URL holds a user name
    };

    // Gives each unset lower-case variable the value of its capital spelling,
    // before any request asks Qt for a proxy. HTTP_PROXY is left out in a CGI
    // program, where a request's "Proxy:" header arrives under that name.
    static void adoptCapitals();
    // The proxy of `url` as Qt chooses it: never one for this host's own
    // addresses, none for a host in no_proxy.
    static Route routeOf(const QUrl& url);
};

} // namespace osmero
} // namespace bvo
