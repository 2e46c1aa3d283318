/*
 * Converts a list of components to and from an array of JSON objects, one per component, keeping
 * their order.
 */
#include "messaging/ComponentsListMSCommand.h"

namespace bvo {
namespace osmero {

ComponentsListMSCommand::ComponentsListMSCommand() : AbstractOsmeroMSCommand("COMPONENTS_LIST")
{
}

ComponentsListMSCommand::ComponentsListMSCommand(const QList<Component>& components)
    : AbstractOsmeroMSCommand("COMPONENTS_LIST"), m_components(components)
{
}

bool ComponentsListMSCommand::parse(const QVariantMap& message)
{
    // A missing key is refused, but an empty list is accepted and leaves no components. A value
    // that cannot convert to a list also reads as empty.
    if (!message.contains(QStringLiteral("components")))
        return false;
    const QVariantList list = message.value(QStringLiteral("components")).toList();
    for (const QVariant& element : list) {
        const QVariantMap fields = element.toMap();
        Component component(fields.value(QStringLiteral("name")).toByteArray());
        // Still optional here, so even a deactivation is taken as sent.
        component.activate(fields.value(QStringLiteral("activated")).toBool());
        component.setOptional(fields.value(QStringLiteral("optional")).toBool());
        // An invalid element is skipped without failing the message. Valid ones are appended to
        // what is already there, so a second parse() on the same command would add to the first
        // result.
        if (component.isValid())
            m_components.append(component);
    }
    return true;
}

QByteArray ComponentsListMSCommand::build() const
{
    QVariantList list;
    for (const Component& component : m_components) {
        QVariantMap fields;
        fields.insert(QStringLiteral("name"), component.name());
        fields.insert(QStringLiteral("activated"), component.isActivated());
        fields.insert(QStringLiteral("optional"), component.isOptional());
        // Each map becomes one QVariant element, which parse() turns back with toMap().
        list.append(fields);
    }
    QVariantMap fields;
    fields.insert(QStringLiteral("components"), list);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
