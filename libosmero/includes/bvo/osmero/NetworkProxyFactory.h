#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace bvo {
namespace osmero {
namespace net {

// The engine's proxy factory. Installed as the application proxy factory,
// it answers the proxies of every connection the process opens: the custom
// list, else the system's settings, else a direct connection. Configure it
// (enable, addProxy) before installing it; Qt then owns it.
class OSMERO_EXPORT NetworkProxyFactory : public QObject, public QNetworkProxyFactory
{
    Q_OBJECT

public:
    enum Option
    {
        Disabled = 0,
        LocalPac = 2,
        SystemProxy = 4,
        CustomProxies = 8
    };

    struct CustomProxyRule
    {
        QStringList hosts; // wildcard patterns, any letter case
    };

    NetworkProxyFactory();
    ~NetworkProxyFactory() override;

    // Enabling LocalPac on its own while it is off first runs the discovery
    // on the local domain.
    void enable(Option option, bool enabled);
    // Every bit of `option` set; for Disabled, no bit set.
    bool isEnabled(Option option) const;
    void addProxy(const QNetworkProxy& proxy);

    // Never empty: a direct connection when no source gives a proxy.
    QList<QNetworkProxy> proxies(const QUrl& url) const;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // False when a pattern of the rule covers the whole host.
    bool match(const QString& host, const CustomProxyRule& rule) const;

    // WPAD walk over the local domain's labels: the configuration URL of the
    // first "wpad." host that resolves, empty when none does. Blocks on DNS.
    QUrl findWpadOnDomain();

private:
    bool loadLocalPacConfiguration();

    QList<QNetworkProxy> m_customProxies;
    int m_flags = 0;
};

} // namespace net
} // namespace osmero
} // namespace bvo
