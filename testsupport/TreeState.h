#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Every entry of a folder (itself included, links not followed) with all
// that a change touches: inode, link count, owner, group, mode, size,
// modification time, and a file's bytes (MD5) or where a link leads. Two
// states of one folder tell whether anything was made, removed, replaced
// or written there in between.
class TreeState
{
public:
    explicit TreeState(const QString& root);

    // What changed since `before`, an entry a line: "… removed", "… made
    // (…)", "… was …, is …".
    QStringList changesSince(const TreeState& before) const;
    // The paths of the entries, the root's first.
    QStringList paths() const { return m_entries.keys(); }

private:
    QMap<QString, QString> m_entries;
};
