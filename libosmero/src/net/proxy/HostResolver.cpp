/*
 * Forwards lookups to the system through QHostInfo, unless current() finds another resolver in the
 * one atomic pointer that install() sets.
 */
#include "net/proxy/HostResolver.h"

#include <atomic>

namespace bvo {
namespace osmero {
namespace net {

namespace {
std::atomic<HostResolver*> installedResolver{nullptr};
}

HostResolver::~HostResolver() = default;

QHostInfo HostResolver::fromName(const QString& name)
{
    return QHostInfo::fromName(name);
}

QString HostResolver::localHostName()
{
    return QHostInfo::localHostName();
}

QString HostResolver::localDomainName()
{
    return QHostInfo::localDomainName();
}

HostResolver* HostResolver::current()
{
    static HostResolver system;
    HostResolver* resolver = installedResolver.load();
    return resolver ? resolver : &system;
}

// Only the pointer changes: code that already called current() keeps the earlier resolver, which
// must outlive that use.
void HostResolver::install(HostResolver* resolver)
{
    installedResolver.store(resolver);
}

} // namespace net
} // namespace osmero
} // namespace bvo
