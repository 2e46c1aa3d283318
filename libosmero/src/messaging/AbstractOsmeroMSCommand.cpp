/*
 * Gives the commands their shared name, refusal reason and JSON output, which subclasses reach
 * through the protected helpers.
 */
#include "messaging/AbstractOsmeroMSCommand.h"

#include <vornik/Json.h>

namespace bvo {
namespace osmero {

AbstractOsmeroMSCommand::AbstractOsmeroMSCommand(const QByteArray& name) : m_name(name)
{
}

AbstractOsmeroMSCommand::~AbstractOsmeroMSCommand() = default;

QByteArray AbstractOsmeroMSCommand::name() const
{
    return m_name;
}

QByteArray AbstractOsmeroMSCommand::variant_to_message(QVariantMap& fields) const
{
    // Inserting replaces any value a subclass stored under this key, so the name from the
    // constructor wins.
    fields.insert(QStringLiteral("_msg_id"), m_name);
    return bvo::bv_variant_to_json(QVariant(fields));
}

bool AbstractOsmeroMSCommand::refuse(const QString& reason)
{
    m_parseError = reason;
    return false;
}

} // namespace osmero
} // namespace bvo
