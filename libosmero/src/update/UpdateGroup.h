#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// A group of the update that a script declared: the files of its
// components are installed in a group of their own, reported under its
// label. Its id is its priority until the operation queue renumbers it
// (UpdateGroupNumber::DeclaredGroups + priority), the number under which the
// queue runs it.
//
// The id and the complete mark are written and read on the update
// process's thread; components may grow from a script's worker, so they
// have a lock of their own and leave as copies.
class UpdateGroup
{
public:
    UpdateGroup(int priority, const QString& label) : m_priority(priority), m_id(priority), m_label(label) {}

    int priority() const { return m_priority; }
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    bool isComplete() const { return m_complete; }
    void setComplete(bool complete) { m_complete = complete; }
    QString label() const { return m_label; }
    QStringList components() const;
    bool hasComponent(const QString& name) const;
    // Appends the name unless it is there already (case-sensitive); false
    // when it was there.
    bool addComponent(const QString& name);

private:
    bool m_complete = false;
    const int m_priority;
    int m_id;
    const QString m_label;
    mutable QMutex m_mutex;
    QStringList m_components;
};

} // namespace osmero
} // namespace bvo
