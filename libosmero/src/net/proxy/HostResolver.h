#pragma once

#include <QHostInfo>
#include <QString>

namespace bvo {
namespace osmero {
namespace net {

// The blocking host lookups of proxy discovery and of the PAC functions. The
// default asks the system; tests install their own so that nothing depends on
// the machine's network or DNS.
class HostResolver
{
public:
    virtual ~HostResolver();

    virtual QHostInfo fromName(const QString& name);
    virtual QString localHostName();
    virtual QString localDomainName();

    // The installed resolver, else the system's.
    static HostResolver* current();
    // Installs `resolver` for the whole process (not owned); null restores
    // the system's.
    static void install(HostResolver* resolver);
};

} // namespace net
} // namespace osmero
} // namespace bvo
