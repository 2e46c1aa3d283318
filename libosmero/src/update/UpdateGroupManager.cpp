/*
 * Keeps the list of declared groups behind one mutex. The lookups share first(), which returns a
 * shared pointer, so a found group stays alive even if it is removed from the list afterwards.
 * Changes are made in an inner scope that ends before groupsChanged() is emitted, so a directly
 * connected slot can call back into the manager without deadlock.
 */
#include "update/UpdateGroupManager.h"

#include <QMutexLocker>

namespace bvo {
namespace osmero {

// `match` runs with the manager's lock held, so it must not call the manager: the mutex is not
// recursive.
template <typename Match>
UpdateGroupPtr UpdateGroupManager::first(Match match) const
{
    QMutexLocker lock(&m_mutex);
    for (const UpdateGroupPtr& group : m_groups) {
        if (match(*group))
            return group;
    }
    return UpdateGroupPtr();
}

QList<UpdateGroupPtr> UpdateGroupManager::groups() const
{
    QMutexLocker lock(&m_mutex);
    return m_groups;
}

bool UpdateGroupManager::hasGroups() const
{
    QMutexLocker lock(&m_mutex);
    return !m_groups.isEmpty();
}

UpdateGroupPtr UpdateGroupManager::fromId(int id) const
{
    return first([id](const UpdateGroup& g) { return g.id() == id; });
}

UpdateGroupPtr UpdateGroupManager::fromPriority(int priority) const
{
    return first([priority](const UpdateGroup& g) { return g.priority() == priority; });
}

UpdateGroupPtr UpdateGroupManager::fromLabel(const QString& label) const
{
    return first([&label](const UpdateGroup& g) { return g.label() == label; });
}

UpdateGroupPtr UpdateGroupManager::fromComponent(const QString& component) const
{
    // Takes the group's lock inside the manager's, the same order as addComponent().
    return first([&component](const UpdateGroup& g) { return g.hasComponent(component); });
}

UpdateGroupPtr UpdateGroupManager::addGroup(int priority, const QString& label)
{
    UpdateGroupPtr group;
    {
        QMutexLocker lock(&m_mutex);
        for (const UpdateGroupPtr& g : qAsConst(m_groups)) {
            if (g->priority() == priority || g->label() == label)
                return UpdateGroupPtr();
        }
        group = UpdateGroupPtr::create(priority, label);
        m_groups.append(group);
    }
    emit groupsChanged();
    return group;
}

void UpdateGroupManager::addComponent(int priority, const QString& component)
{
    {
        // Searches here because fromPriority() would lock the mutex a second time.
        QMutexLocker lock(&m_mutex);
        UpdateGroupPtr group;
        for (const UpdateGroupPtr& g : qAsConst(m_groups)) {
            if (g->priority() == priority) {
                group = g;
                break;
            }
        }
        if (!group || !group->addComponent(component))
            return;
    }
    emit groupsChanged();
}

void UpdateGroupManager::removeGroupe(const UpdateGroupPtr& group)
{
    {
        QMutexLocker lock(&m_mutex);
        // Compares pointers, so a different group with an equal label is not removed.
        if (m_groups.removeAll(group) == 0)
            return;
    }
    emit groupsChanged();
}

} // namespace osmero
} // namespace bvo
