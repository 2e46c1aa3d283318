/*
 * Chooses the proxy for a Qt network request from environment variables read through
 * KeptEnvironment. A host matched by no_proxy goes direct; otherwise the protocol tag picks a
 * variable, whose URL's scheme decides between a SOCKS5 and an HTTP proxy. Once install() has run,
 * Qt asks queryProxy for requests that have no proxy of their own.
 */
#include <vornik/EnvironmentProxyFactory.h>

#include <vornik/KeptEnvironment.h>

#include <QUrl>

namespace bvo {

namespace {

// no_proxy: names separated by commas, each matching its host and the
// hosts below it ("example.org", ".example.org", "*.example.org").
bool isExcluded(const QNetworkProxyQuery& query)
{
    const QByteArray excluded = KeptEnvironment::value("no_proxy").trimmed();
    if (excluded.isEmpty())
        return false;
    for (const QByteArray& entry : excluded.split(',')) {
        QString name = QString::fromLatin1(entry.trimmed());
        QString host = query.peerHostName();
        if (name.startsWith(QLatin1Char('*')))
            name.remove(0, 1);
        // The root dot of an entry is dropped when the host has none, so "example.org." still
        // matches example.org.
        if (name.endsWith(QLatin1Char('.')) && !host.endsWith(QLatin1Char('.')))
            name.chop(1);
        if (!name.startsWith(QLatin1Char('.')))
            name.prepend(QLatin1Char('.'));
        if (!host.startsWith(QLatin1Char('.')))
            host.prepend(QLatin1Char('.'));
        if (host.endsWith(name))
            return true;
    }
    return false;
}

QByteArray variableFor(const QString& protocol)
{
    const char* name = protocol == QLatin1String("http")    ? "http_proxy"
                       : protocol == QLatin1String("https") ? "https_proxy"
                       : protocol == QLatin1String("ftp")   ? "ftp_proxy"
                                                            : "all_proxy";
    // An unset or empty variable falls back to http_proxy, for https and ftp too.
    const QByteArray value = KeptEnvironment::value(name);
    return value.isEmpty() ? KeptEnvironment::value("http_proxy") : value;
}

} // namespace

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    return systemProxies(query);
}

QList<QNetworkProxy> EnvironmentProxyFactory::systemProxies(const QNetworkProxyQuery& query)
{
    QList<QNetworkProxy> proxies;
    const QByteArray value = isExcluded(query) ? QByteArray() : variableFor(query.protocolTag());
    if (!value.isEmpty()) {
        const QUrl url(QString::fromLocal8Bit(value));
        const QString scheme = url.scheme();
        // As Qt's: a URL without a port (-1) is taken as it is.
        const auto port = [&url](int fallback) { return quint16(url.port() ? url.port() : fallback); };
        if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
            QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, url.host(), port(1080), url.userName(),
                                url.password());
            if (scheme == QLatin1String("socks5h"))
                proxy.setCapabilities(QNetworkProxy::HostNameLookupCapability);
            proxies << proxy;
        } else if ((scheme.isEmpty() || scheme == QLatin1String("http"))
                   && query.queryType() != QNetworkProxyQuery::UdpSocket
                   && query.queryType() != QNetworkProxyQuery::TcpServer) {
            proxies << QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), port(8080), url.userName(),
                                     url.password());
        }
    }
    // Still empty for an excluded host, no variable set, a scheme not handled above, or a UDP or
    // server query that met an HTTP proxy; Qt expects at least one entry in the list.
    if (proxies.isEmpty())
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    return proxies;
}

void EnvironmentProxyFactory::install()
{
    // Qt takes ownership of the factory and deletes the one set before.
    QNetworkProxyFactory::setApplicationProxyFactory(new EnvironmentProxyFactory);
}

} // namespace bvo
