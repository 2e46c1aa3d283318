#pragma once

#include <bvo/osmero/ProjectNodeInfoLight.h>
#include <vornik/Descriptor.h>
#include <vornik/Filesystem.h>

#include <QByteArray>
#include <QHash>
#include <QRegExp>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/stat.h>

namespace bvo {

class ConfinedDirectory;
class PathWalk;

namespace osmero {

// One scan of update_utils::explore_project_directory, from the descriptor
// of the folder opened before: each folder is entered from the one above
// without following a link (Filesystem::explore), and a link met is followed
// only by a walk from that descriptor that stays inside it (PathWalk with
// LinkRule::inside()), never by its path: whatever a link leads to at any
// instant, the scan reads nothing outside. A folder a link leads to is
// walked after the walk that met it, one after another, so that no walk
// waits on another's, however many links lead on.
class DirectoryScan
{
public:
    // `patterns`: wildcards of the relative paths left out. `deepFolders`:
    // the folders deeper than a scan goes that it enters all the same.
    DirectoryScan(const QStringList& patterns, const QSet<QString>& deepFolders);
    DirectoryScan(const DirectoryScan&) = delete;
    DirectoryScan& operator=(const DirectoryScan&) = delete;

    // Every entry below `directory`, keyed by its relative path in tree-path
    // form; nothing when it can not be opened.
    QHash<QString, ProjectNodeInfoLight> run(const bvo::ConfinedDirectory& directory);

private:
    // A folder to walk, its entries recorded below `prefix`.
    struct Walk
    {
        QByteArray prefix;   // its key ("" for the top), the names of the links on the way included
        QByteArray resolved; // its path, links resolved
        dev_t device;        // what it was when the link to it was looked at
        ino_t inode;
        int depth;                   // its levels below the top
        QVector<QByteArray> entered; // the folders entered through links on the way down, resolved
    };

    void explore(const Walk& walk);
    // `relative` walked from the top, each link followed where it stays
    // inside.
    PathWalk walkTo(const QByteArray& relative) const;
    // A folder `depth` levels below the top, deeper than a scan goes, that
    // the tree does not hold.
    bool isTooDeep(const QByteArray& relative, int depth) const;
    void leaveOut(const QByteArray& relative) const;
    void add(const Walk& walk, const QByteArray& relative, const Filesystem::ExploredEntry& entry);
    void follow(const Walk& walk, const QString& key, const QByteArray& relative,
                const Filesystem::ExploredEntry& link);

    QVector<QRegExp> m_expressions;
    const QSet<QString> m_deepFolders;
    QByteArray m_shown;    // the top's path as given, for the log
    QByteArray m_resolved; // and with its links resolved
    Descriptor m_top;
    QVector<Walk> m_pending;
    QHash<QString, ProjectNodeInfoLight> m_found;
};

} // namespace osmero
} // namespace bvo
