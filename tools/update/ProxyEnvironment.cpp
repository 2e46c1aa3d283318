#include "ProxyEnvironment.h"

#include <vornik/KeptEnvironment.h>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QStringList>

namespace bvo {
namespace osmero {

namespace {

struct Spelling
{
    const char* lower;
    const char* capital;
};

const Spelling Spellings[] = {{"http_proxy", "HTTP_PROXY"}, {"https_proxy", "HTTPS_PROXY"}, {"no_proxy", "NO_PROXY"}};

// The lower-case variables that adoptCapitals set; written once, before
// any request.
QStringList& adopted()
{
    static QStringList names;
    return names;
}

// Read where the run keeps it once its environment is handed over clean.
QByteArray valueOf(const char* name)
{
    return bvo::KeptEnvironment::value(name).trimmed();
}

bool isSet(const char* name)
{
    return !valueOf(name).isEmpty();
}

} // namespace

void ProxyEnvironment::adoptCapitals()
{
    for (const Spelling& spelling : Spellings) {
        if (isSet(spelling.lower) || !isSet(spelling.capital))
            continue;
        // Under CGI, HTTP_PROXY is what a client sent, not the user's setting.
        if (qstrcmp(spelling.capital, "HTTP_PROXY") == 0 && qEnvironmentVariableIsSet("REQUEST_METHOD"))
            continue;
        qputenv(spelling.lower, qgetenv(spelling.capital));
        adopted() << QLatin1String(spelling.lower);
    }
}

ProxyEnvironment::Route ProxyEnvironment::routeOf(const QUrl& url)
{
    Route route;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy)
        return route;
    const QNetworkProxy& proxy = proxies.first();
    route.hostAndPort = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
    // Qt's precedence: the scheme's own variable, else http_proxy.
    const char* variable =
        url.scheme() == QLatin1String("https") && isSet("https_proxy") ? "https_proxy" : "http_proxy";
    route.withCredentials = !QUrl(QString::fromLocal8Bit(valueOf(variable))).userName().isEmpty();
    route.variable = QLatin1String(variable);
    if (adopted().contains(route.variable))
        route.variable = route.variable.toUpper();
    return route;
}

} // namespace osmero
} // namespace bvo
