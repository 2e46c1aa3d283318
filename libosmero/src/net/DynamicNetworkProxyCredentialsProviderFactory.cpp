/*
 * Passes requests for proxy credentials on to a provider that can be set or replaced at run time,
 * through one instance shared by the whole program. With no provider set, getCredentials() returns
 * false.
 */
#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>

#include <bvo/osmero/AbstractDynamicNetworkProxyCredentialsProvider.h>

namespace bvo {
namespace osmero {

DynamicNetworkProxyCredentialsProviderFactory* DynamicNetworkProxyCredentialsProviderFactory::instance()
{
    static DynamicNetworkProxyCredentialsProviderFactory holder;
    return &holder;
}

void DynamicNetworkProxyCredentialsProviderFactory::setProvider(AbstractDynamicNetworkProxyCredentialsProvider* provider)
{
    m_provider = provider;
}

bool DynamicNetworkProxyCredentialsProviderFactory::getCredentials(const QNetworkProxy& proxy,
                                                                   QAuthenticator* authenticator, void* context)
{
    // Read once, so that the null check and the call use the same provider.
    AbstractDynamicNetworkProxyCredentialsProvider* provider = m_provider;
    return provider && provider->getCredentials(proxy, authenticator, context);
}

} // namespace osmero
} // namespace bvo
