#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <bvo/osmero/Component.h>

namespace bvo {
namespace osmero {

// "COMPONENTS_LIST": a project's components with their flags.
class ComponentsListMSCommand : public AbstractOsmeroMSCommand
{
public:
    ComponentsListMSCommand();
    explicit ComponentsListMSCommand(const QList<Component>& components);

    QList<Component> components() const { return m_components; }

    // Components without a name are dropped.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QList<Component> m_components;
};

} // namespace osmero
} // namespace bvo
