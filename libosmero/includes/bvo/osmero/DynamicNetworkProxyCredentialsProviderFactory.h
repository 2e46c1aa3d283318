#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <atomic>

class QAuthenticator;
class QNetworkProxy;

namespace bvo {
namespace osmero {

class AbstractDynamicNetworkProxyCredentialsProvider;

// The process-wide holder of the application's proxy-credentials provider.
class OSMERO_EXPORT DynamicNetworkProxyCredentialsProviderFactory
{
public:
    static DynamicNetworkProxyCredentialsProviderFactory* instance();

    // Not owned: the provider must outlive its registration. Null unregisters.
    void setProvider(AbstractDynamicNetworkProxyCredentialsProvider* provider);

    // False when no provider is registered, otherwise the provider's answer.
    bool getCredentials(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* context);

private:
    DynamicNetworkProxyCredentialsProviderFactory() = default;

    // Registration and reads happen on any thread without a lock.
    std::atomic<AbstractDynamicNetworkProxyCredentialsProvider*> m_provider{nullptr};
};

} // namespace osmero
} // namespace bvo
