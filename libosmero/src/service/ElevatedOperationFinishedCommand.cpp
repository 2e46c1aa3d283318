/*
 * Turns an operation's id, result and refusal into a message and back.
 */
#include "service/ElevatedOperationFinishedCommand.h"

namespace bvo {
namespace osmero {

ElevatedOperationFinishedCommand::ElevatedOperationFinishedCommand()
    : AbstractOsmeroMSCommand("ELEVATEDOPERATIONFINISHED")
{
}

ElevatedOperationFinishedCommand::ElevatedOperationFinishedCommand(int id, const QVariant& result,
                                                                   const QString& refusal)
    : AbstractOsmeroMSCommand("ELEVATEDOPERATIONFINISHED"), m_id(id), m_result(result), m_refusal(refusal)
{
}

bool ElevatedOperationFinishedCommand::parse(const QVariantMap& message)
{
    // No message is refused here: a missing "oid" reads as 0, a missing "result" as an invalid
    // QVariant.
    m_id = message.value(QStringLiteral("oid")).toInt();
    m_result = message.value(QStringLiteral("result"));
    m_refusal = message.value(QStringLiteral("error")).toString();
    return true;
}

QByteArray ElevatedOperationFinishedCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("oid"), m_id);
    fields.insert(QStringLiteral("result"), m_result);
    // Left out when there is no refusal; parse() reads the missing field as an empty string, so
    // both ends see the same.
    if (!m_refusal.isEmpty())
        fields.insert(QStringLiteral("error"), m_refusal);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
