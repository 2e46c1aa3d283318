/*
 * Guards a group's component names with a mutex, so one thread can add while another reads.
 */
#include "update/UpdateGroup.h"

#include <QMutexLocker>

namespace bvo {
namespace osmero {

QStringList UpdateGroup::components() const
{
    QMutexLocker lock(&m_mutex);
    return m_components;
}

bool UpdateGroup::hasComponent(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_components.contains(name, Qt::CaseSensitive);
}

bool UpdateGroup::addComponent(const QString& name)
{
    // One lock spans check and append, so two threads cannot both add the same name.
    QMutexLocker lock(&m_mutex);
    if (m_components.contains(name, Qt::CaseSensitive))
        return false;
    m_components.append(name);
    return true;
}

} // namespace osmero
} // namespace bvo
