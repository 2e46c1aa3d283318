#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>

namespace bvo {
namespace osmero {

// An installable part of a project, known by its name. A component that is
// not optional is mandatory and cannot be deactivated.
class OSMERO_EXPORT Component
{
public:
    Component() = default;
    explicit Component(const QByteArray& name);

    QByteArray name() const { return m_name; }
    bool isValid() const { return !m_name.isEmpty(); }

    void setOptional(bool optional) { m_optional = optional; }
    bool isOptional() const { return m_optional; }

    // Refuses (false, nothing changed) to deactivate a mandatory component.
    bool activate(bool on);
    bool isActivated() const { return m_activated; }

    // Set for a component that owns no file of the project tree.
    void setIsEmpty(bool empty) { m_empty = empty; }
    bool isEmpty() const { return m_empty; }

    // Components are equal by name only; the flags are not compared.
    bool operator==(const QByteArray& name) const { return m_name == name; }
    bool operator==(const Component& other) const { return m_name == other.m_name; }

private:
    QByteArray m_name;
    bool m_optional = true;
    bool m_activated = false;
    bool m_empty = false;
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::Component)
Q_DECLARE_METATYPE(QList<bvo::osmero::Component>)
