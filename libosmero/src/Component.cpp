/*
 * Names a component and switches it on or off.
 */
#include <bvo/osmero/Component.h>

namespace bvo {
namespace osmero {

Component::Component(const QByteArray& name)
    : m_name(name)
{
}

bool Component::activate(bool on)
{
    // A mandatory component refuses deactivation and keeps its current state.
    if (!on && !m_optional)
        return false;
    m_activated = on;
    return true;
}

} // namespace osmero
} // namespace bvo
