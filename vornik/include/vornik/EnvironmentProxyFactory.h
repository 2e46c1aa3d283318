#pragma once

#include <vornik/VornikExport.h>

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace bvo {

// The proxies of the environment as Qt's own look-up on this system finds
// them (http_proxy, https_proxy, ftp_proxy, all_proxy and no_proxy), read
// through KeptEnvironment: once root's run is handed over to another user,
// the proxies root gave it still serve its requests, while the environment
// its children inherit holds none.
class VORNIK_EXPORT EnvironmentProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // What QNetworkProxyFactory::systemProxyForQuery answers from these
    // variables: a direct connection at least.
    static QList<QNetworkProxy> systemProxies(const QNetworkProxyQuery& query);
    // Makes a new factory Qt's application-wide one (Qt owns it).
    static void install();
};

} // namespace bvo
