/*
 * Carries one environment key and its value in a SET message; parse() and build() use the same two
 * field names, so each reads what the other writes.
 */
#include "messaging/SetEnvOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

SetEnvOsmeroMSCommand::SetEnvOsmeroMSCommand() : AbstractOsmeroMSCommand("SET")
{
}

SetEnvOsmeroMSCommand::SetEnvOsmeroMSCommand(const QByteArray& key, const QVariant& value)
    : AbstractOsmeroMSCommand("SET"), m_key(key), m_value(value)
{
}

bool SetEnvOsmeroMSCommand::parse(const QVariantMap& message)
{
    m_key = message.value(QStringLiteral("key")).toByteArray();
    m_value = message.value(QStringLiteral("value"));
    // Both fields are already overwritten when an empty or missing key is refused.
    return !m_key.isEmpty();
}

QByteArray SetEnvOsmeroMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("key"), m_key);
    fields.insert(QStringLiteral("value"), m_value);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
