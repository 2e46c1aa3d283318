/*
 * Picks the proxies for a request from the option bits in m_flags: the custom list first, then the
 * system's settings, else a direct connection. Qt asks through queryProxy(), which hands over to
 * proxies(). Switching LocalPac on also walks up the local domain for a wpad host, but the outcome
 * only reaches the log and adds no proxy.
 */
#include <bvo/osmero/NetworkProxyFactory.h>

#include "net/proxy/HostResolver.h"

#include <vornik/EnvironmentProxyFactory.h>
#include <vornik/Logger.h>

#include <QRegExp>

namespace bvo {
namespace osmero {
namespace net {

NetworkProxyFactory::NetworkProxyFactory() = default;

NetworkProxyFactory::~NetworkProxyFactory() = default;

void NetworkProxyFactory::enable(Option option, bool enabled)
{
    if (!enabled) {
        m_flags &= ~int(option);
        return;
    }
    // The discovery blocks on lookups, so it runs only when LocalPac goes from off to on, and not
    // for a value that combines it with other bits. The bit is set whatever the outcome.
    if (option == LocalPac && !(m_flags & LocalPac) && !loadLocalPacConfiguration())
        bvLog(3) << "No valid PAC file found";
    m_flags |= int(option);
}

bool NetworkProxyFactory::isEnabled(Option option) const
{
    if (option == Disabled)
        return m_flags == 0;
    return (m_flags & int(option)) == int(option);
}

void NetworkProxyFactory::addProxy(const QNetworkProxy& proxy)
{
    m_customProxies.append(proxy);
}

QList<QNetworkProxy> NetworkProxyFactory::proxies(const QUrl& url) const
{
    QList<QNetworkProxy> result;
    if (m_flags & CustomProxies)
        result = m_customProxies;
    if (result.isEmpty() && (m_flags & SystemProxy))
        result = EnvironmentProxyFactory::systemProxies(QNetworkProxyQuery(url, QNetworkProxyQuery::UrlRequest));
    if (result.isEmpty())
        result.append(QNetworkProxy(QNetworkProxy::NoProxy));
    return result;
}

// The query's type is dropped: a socket query is answered as a URL request would be.
QList<QNetworkProxy> NetworkProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    return proxies(query.url());
}

// The rule's patterns are exclusions: one that covers the whole host gives false, and an empty
// list gives true.
bool NetworkProxyFactory::match(const QString& host, const CustomProxyRule& rule) const
{
    for (const QString& pattern : rule.hosts) {
        if (QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard).exactMatch(host))
            return false;
    }
    return true;
}

bool NetworkProxyFactory::loadLocalPacConfiguration()
{
    bvLog(1) << "Looking for pac configuration on local domain";
    if (findWpadOnDomain().isEmpty())
        bvLog(1) << "No pac configuration found on this domain";
    // Discovery only: no configuration script is fetched.
    return false;
}

QUrl NetworkProxyFactory::findWpadOnDomain()
{
    HostResolver* resolver = HostResolver::current();
    QString domain = resolver->localDomainName();
    for (;;) {
        const QString candidate = QStringLiteral("wpad.") + domain;
        bvLog(0) << "Looking for domain" << candidate;
        // Only a lookup that succeeds finds the host: a failed one (no
        // server, time-out) says nothing about it.
        if (resolver->fromName(candidate).error() == QHostInfo::NoError) {
            bvLog(0) << "Domain" << candidate << "found";
            return QUrl(QStringLiteral("http://wpad.%1/wpad.dat").arg(domain));
        }
        bvLog(0) << "Domain" << candidate << "Not found";
        // Never down to "wpad." and the top-level label alone.
        if (domain.count(QLatin1Char('.')) <= 1)
            return QUrl();
        // Drops the leftmost label: corp.example.com, with two dots, becomes example.com, whose
        // single dot ends the walk after its lookup.
        domain = domain.mid(domain.indexOf(QLatin1Char('.')) + 1);
    }
}

} // namespace net
} // namespace osmero
} // namespace bvo
