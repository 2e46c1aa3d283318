/*
 * Moves a component name, a flag and a project between members and message fields; parse() and
 * build() must keep the same keys, or a built message would not read back.
 */
#include "messaging/ActivateComponentMSCommand.h"

namespace bvo {
namespace osmero {

ActivateComponentMSCommand::ActivateComponentMSCommand() : AbstractOsmeroMSCommand("ACTIVATE_COMPONENT")
{
}

ActivateComponentMSCommand::ActivateComponentMSCommand(const QByteArray& component, bool activate,
                                                       const QString& project)
    : AbstractOsmeroMSCommand("ACTIVATE_COMPONENT"), m_component(component), m_activate(activate), m_project(project)
{
}

bool ActivateComponentMSCommand::parse(const QVariantMap& message)
{
    // A missing key gives an invalid QVariant, which converts to an empty array, false or an empty
    // string.
    m_component = message.value(QStringLiteral("component")).toByteArray();
    m_activate = message.value(QStringLiteral("activate")).toBool();
    m_project = message.value(QStringLiteral("project")).toString();
    // Only the component is required: a message with just that field passes, with activate false
    // and the project empty.
    return !m_component.isEmpty();
}

QByteArray ActivateComponentMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("component"), m_component);
    fields.insert(QStringLiteral("activate"), m_activate);
    fields.insert(QStringLiteral("project"), m_project);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
