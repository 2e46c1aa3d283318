/*
 * Serves commands that carry no fields: parse() accepts any message and ignores its content, and
 * build() passes on an empty map.
 */
#include "messaging/NoArgsOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

NoArgsOsmeroMSCommand::NoArgsOsmeroMSCommand(const QByteArray& name) : AbstractOsmeroMSCommand(name)
{
}

bool NoArgsOsmeroMSCommand::parse(const QVariantMap&)
{
    return true;
}

QByteArray NoArgsOsmeroMSCommand::build() const
{
    QVariantMap fields;
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
