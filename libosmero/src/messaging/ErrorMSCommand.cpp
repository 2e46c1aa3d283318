/*
 * Carries an error text and its numeric type as the "message" and "type" fields of an ERROR
 * message.
 */
#include "messaging/ErrorMSCommand.h"

namespace bvo {
namespace osmero {

ErrorMSCommand::ErrorMSCommand() : AbstractOsmeroMSCommand("ERROR")
{
}

ErrorMSCommand::ErrorMSCommand(const QString& message, ErrorType type)
    : AbstractOsmeroMSCommand("ERROR"), m_message(message), m_type(type)
{
}

bool ErrorMSCommand::parse(const QVariantMap& message)
{
    // A missing or non-numeric type reads as 0, which is neither of the ErrorType values.
    m_type = message.value(QStringLiteral("type")).toInt();
    m_message = message.value(QStringLiteral("message")).toString();
    // Accepting whatever fields came keeps OsmeroMSPeer from answering a received ERROR with
    // another ERROR.
    return true;
}

QByteArray ErrorMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("type"), m_type);
    fields.insert(QStringLiteral("message"), m_message);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
