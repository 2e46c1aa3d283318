/*
 * Reads and writes a handshake step in which either field may be absent; an empty member stands
 * for an absent field in both parse() and build().
 */
#include "messaging/AuthMSCommand.h"


namespace bvo {
namespace osmero {

namespace {
bool isHexDigest(const QByteArray& value)
{
    if (value.size() != 64)
        return false;
    for (const char c : value) {
        // Uppercase digits fail too: "A" lies outside both ranges.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
} // namespace

AuthMSCommand::AuthMSCommand() : AbstractOsmeroMSCommand("AUTH")
{
}

AuthMSCommand::AuthMSCommand(const QByteArray& nonce, const QByteArray& mac)
    : AbstractOsmeroMSCommand("AUTH"), m_nonce(nonce), m_mac(mac)
{
}

bool AuthMSCommand::parse(const QVariantMap& message)
{
    m_nonce = message.value(QStringLiteral("nonce")).toByteArray();
    m_mac = message.value(QStringLiteral("mac")).toByteArray();
    if (m_nonce.isEmpty() && m_mac.isEmpty())
        return false;
    // A 64-digit nonce with no mac passes; the same nonce with a 10-digit mac is refused, though
    // both members stay set.
    return (m_nonce.isEmpty() || isHexDigest(m_nonce)) && (m_mac.isEmpty() || isHexDigest(m_mac));
}

QByteArray AuthMSCommand::build() const
{
    QVariantMap fields;
    // Leaving the key out matches parse(), which reads a missing key as empty.
    if (!m_nonce.isEmpty())
        fields.insert(QStringLiteral("nonce"), m_nonce);
    if (!m_mac.isEmpty())
        fields.insert(QStringLiteral("mac"), m_mac);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
