#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

// "AUTH": one step of the handshake that opens a service connection (see
// OsmeroMSHandshake). Carries a nonce, a proof, or both, each as 64
// lowercase hex digits.
class AuthMSCommand : public AbstractOsmeroMSCommand
{
public:
    AuthMSCommand();
    AuthMSCommand(const QByteArray& nonce, const QByteArray& mac);

    QByteArray nonce() const { return m_nonce; }
    QByteArray mac() const { return m_mac; }

    // Refuses a message with neither field, or with a field that is not 64
    // lowercase hex digits.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QByteArray m_nonce;
    QByteArray m_mac;
};

} // namespace osmero
} // namespace bvo
