#include "service/ElevatedOperationFinishedCommand.h"

namespace bvo {
namespace osmero {

ElevatedOperationFinishedCommand::ElevatedOperationFinishedCommand()
    : AbstractOsmeroMSCommand("ELEVATEDOPERATIONFINISHED")
{
}

ElevatedOperationFinishedCommand::ElevatedOperationFinishedCommand(int id, const QVariant& result)
    : AbstractOsmeroMSCommand("ELEVATEDOPERATIONFINISHED"), m_id(id), m_result(result)
{
}

bool ElevatedOperationFinishedCommand::parse(const QVariantMap& message)
{
    m_id = message.value(QStringLiteral("oid")).toInt();
    m_result = message.value(QStringLiteral("result"));
    return true;
}

QByteArray ElevatedOperationFinishedCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("oid"), m_id);
    fields.insert(QStringLiteral("result"), m_result);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
