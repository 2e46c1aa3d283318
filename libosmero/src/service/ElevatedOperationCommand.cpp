/*
 * Carries one operation as a map of fields: build() puts the id and kind beside the fields the
 * operation writes itself, and parse() uses the kind to create the matching object, which then
 * reads its fields back.
 */
#include "service/ElevatedOperationCommand.h"

#include "service/ElevatedOperations.h"

#include <memory>

namespace bvo {
namespace osmero {

ElevatedOperationCommand::ElevatedOperationCommand() : AbstractOsmeroMSCommand("ELEVATEDOPERATION")
{
}

ElevatedOperationCommand::ElevatedOperationCommand(ElevatedOperation* operation)
    : AbstractOsmeroMSCommand("ELEVATEDOPERATION"), m_operation(operation)
{
}

// Defined where ElevatedOperation is a complete type, which the unique_ptr needs to delete it.
ElevatedOperationCommand::~ElevatedOperationCommand() = default;

std::unique_ptr<ElevatedOperation> ElevatedOperationCommand::takeOperation()
{
    // Cleared so that operation() no longer points at what the receiver now owns; a command built
    // to be sent keeps its pointer.
    if (m_parsed)
        m_operation = nullptr;
    return std::move(m_parsed);
}

bool ElevatedOperationCommand::parse(const QVariantMap& message)
{
    const int type = message.value(QStringLiteral("ot")).toInt();
    std::unique_ptr<ElevatedOperation> operation = ElevatedOperation::create(type);
    if (!operation)
        return refuse(QStringLiteral("unknown operation kind %1").arg(type));
    operation->readFields(message);
    operation->setId(message.value(QStringLiteral("oid")).toInt());
    m_parsed = std::move(operation);
    m_operation = m_parsed.get();
    return true;
}

QByteArray ElevatedOperationCommand::build() const
{
    if (!m_operation)
        return QByteArray();
    QVariantMap fields;
    fields.insert(QStringLiteral("oid"), m_operation->id());
    fields.insert(QStringLiteral("ot"), int(m_operation->type()));
    m_operation->writeFields(fields);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
