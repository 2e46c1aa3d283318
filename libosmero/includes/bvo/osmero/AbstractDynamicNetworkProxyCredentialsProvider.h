#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QtPlugin>

class QAuthenticator;
class QNetworkProxy;

namespace bvo {
namespace osmero {

// Gives proxy credentials to the engine's HTTP clients. Called synchronously
// on the asking client's thread, possibly from several threads at once; a
// provider that needs another thread hands the call over by a blocking
// queued invocation. `context` is the asking NetworkAccessManager (not to be
// deleted). Fill in `authenticator` and return true, or leave it untouched
// and return false.
class OSMERO_EXPORT AbstractDynamicNetworkProxyCredentialsProvider
{
public:
    virtual ~AbstractDynamicNetworkProxyCredentialsProvider() = default;
    virtual bool getCredentials(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* context) = 0;
};

} // namespace osmero
} // namespace bvo

// A plug-in's QObject provider names it in Q_INTERFACES and answers qobject_cast.
#define OsmeroAbstractDynamicNetworkProxyCredentialsProvider_iid \
    "osmero::AbstractDynamicNetworkProxyCredentialsProvider"
Q_DECLARE_INTERFACE(bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider,
                    OsmeroAbstractDynamicNetworkProxyCredentialsProvider_iid)
