#pragma once

#include <vornik/PathWalk.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace bvo {

// Whether a path given by its name stays at or below one of some folders:
// the path and each folder walked once from "/" as the system resolves them
// now (PathWalk, every link followed), and the decision taken from where
// those walks ended; what does not stand yet is taken as written below the
// last entry that does. The reason names the link that leads out, from the
// walk's own record. A decision looks only: the caller then acts from a
// folder it opened (ConfinedDirectory), where a link swapped in afterwards
// leads nowhere. A value.
class VORNIK_EXPORT FolderBounds
{
public:
    // `folders`: absolute. With KeepLast as `foldersLast`, a link at a
    // folder's own place stands for itself: the entry is allowed by its
    // name, never what it leads to.
    explicit FolderBounds(const QStringList& folders, PathWalk::LastName foldersLast = PathWalk::FollowLast);

    // The link that leads a path out, as the path was written, and where
    // it leads.
    struct Exit
    {
        QString link;
        QString target;
    };

    // Empty when `path` (absolute) leads at or below one of the folders;
    // otherwise why not: the link that leads it out (which `exit` then
    // receives), a loop of links, or the folders it lies outside.
    QString check(const QString& path, PathWalk::LastName last, Exit* exit = nullptr) const;
    // The folder of those given, as given, that holds `resolved` (a path
    // with its links resolved); empty for none.
    QString holder(const QByteArray& resolved) const;

    // The words for a path that lies outside every one of `folders`.
    static QString liesOutside(const QString& path, const QStringList& folders);
    // Where the absolute `path` leads now, links resolved (PathWalk's
    // endPath()); empty for a loop of links or a link that can not be read.
    static QString resolved(const QString& path, PathWalk::LastName last = PathWalk::FollowLast);

private:
    int indexOf(const QByteArray& resolved) const;

    QStringList m_given;
    QList<QByteArray> m_resolved;
};

} // namespace bvo
