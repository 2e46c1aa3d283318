/*
 * Converts between one log line with its level and the "message" and "level" fields of a LOG
 * message.
 */
#include "messaging/LogMSCommand.h"


namespace bvo {
namespace osmero {

LogMSCommand::LogMSCommand() : AbstractOsmeroMSCommand("LOG")
{
}

LogMSCommand::LogMSCommand(const QString& message, int level)
    : AbstractOsmeroMSCommand("LOG"), m_level(level), m_message(message)
{
}

bool LogMSCommand::parse(const QVariantMap& message)
{
    m_message = message.value(QStringLiteral("message")).toString();
    // A missing or non-numeric level reads as 0 and is accepted; only an empty message makes
    // parse() fail.
    m_level = message.value(QStringLiteral("level")).toInt();
    return !m_message.isEmpty();
}

QByteArray LogMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("message"), m_message);
    fields.insert(QStringLiteral("level"), m_level);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
