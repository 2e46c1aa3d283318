#pragma once

#include "update/UpdateGroup.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace bvo {
namespace osmero {

using UpdateGroupPtr = QSharedPointer<UpdateGroup>;

// The update groups that scripts declare during one update process. Scripts
// declare from the worker that runs them while the update process reads
// from its own thread: every operation takes the manager's lock, and lists
// leave it as copies. groupsChanged() is emitted after the change, with the
// lock released.
class UpdateGroupManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QList<UpdateGroupPtr> groups() const;
    bool hasGroups() const;
    // The first group with that current id, priority, label (exact) or
    // component (case-sensitive); null when none.
    UpdateGroupPtr fromId(int id) const;
    UpdateGroupPtr fromPriority(int priority) const;
    UpdateGroupPtr fromLabel(const QString& label) const;
    UpdateGroupPtr fromComponent(const QString& component) const;

    // Declares a group; null, and nothing changed, when its priority or its
    // label is taken already.
    UpdateGroupPtr addGroup(int priority, const QString& label);
    // Adds a component to the group of that priority; nothing when there is
    // no such group or it holds the component already.
    void addComponent(int priority, const QString& component);
    void removeGroupe(const UpdateGroupPtr& group);

signals:
    void groupsChanged();

private:
    template <typename Match>
    UpdateGroupPtr first(Match match) const;

    mutable QMutex m_mutex;
    QList<UpdateGroupPtr> m_groups;
};

} // namespace osmero
} // namespace bvo
