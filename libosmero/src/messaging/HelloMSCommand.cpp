/*
 * Converts between the sender's id and the single "id" field of a HELLO message.
 */
#include "messaging/HelloMSCommand.h"

namespace bvo {
namespace osmero {

HelloMSCommand::HelloMSCommand() : AbstractOsmeroMSCommand("HELLO")
{
}

HelloMSCommand::HelloMSCommand(const QByteArray& id) : AbstractOsmeroMSCommand("HELLO"), m_id(id)
{
}

bool HelloMSCommand::parse(const QVariantMap& message)
{
    m_id = message.value(QStringLiteral("id")).toByteArray();
    // OsmeroMSPeer takes this id as its name and counts an empty name as not ready, so an empty id
    // must be refused.
    return !m_id.isEmpty();
}

QByteArray HelloMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("id"), m_id);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
