/*
 * Carries a component, a flag and a project, set either by the three-argument constructor before
 * build() or by parse() on a default-constructed command.
 */
#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QString>

namespace bvo {
namespace osmero {

// "ACTIVATE_COMPONENT": activates or deactivates a component of a project.
class ActivateComponentMSCommand : public AbstractOsmeroMSCommand
{
public:
    ActivateComponentMSCommand();
    ActivateComponentMSCommand(const QByteArray& component, bool activate, const QString& project);

    QByteArray component() const { return m_component; }
    bool activate() const { return m_activate; }
    QString project() const { return m_project; }

    // Returns false when the component is missing or empty; the members are overwritten even then.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QByteArray m_component;
    // The default constructor relies on this initializer.
    bool m_activate = false;
    QString m_project;
};

} // namespace osmero
} // namespace bvo
