#pragma once

#include <vornik/VornikExport.h>

#include <QString>
#include <QStringList>

namespace bvo {

// FolderBounds in the words of its last callers, which move onto it (and
// PathWalk) one by one; it goes with the last of them.
class VORNIK_EXPORT SymlinkGate
{
public:
    // Whether the last name of the path is followed when it is a link.
    enum LastName {
        FollowLast, // the caller opens, writes, creates or changes attributes there
        KeepLast,   // the caller removes or moves the entry itself, never its target
    };

    // The absolute path as the system resolves it now; empty when a link
    // cannot be read or there are too many of them (a loop). A relative
    // path is taken from the current directory.
    static QString resolve(const QString& path, LastName last = FollowLast);

    // The link that leads a path out, as written on the path, and where it
    // leads, resolved.
    struct Exit
    {
        QString link;
        QString target;
    };

    // Empty when `path` resolves at or below one of `directories` (each
    // resolved too, through a link at its own place only with FollowLast
    // as `directoriesLast`); otherwise why not, naming the link that leads
    // out when one does, which `exit` then receives too.
    static QString check(const QString& path, const QStringList& directories, LastName last,
                         LastName directoriesLast = FollowLast, Exit* exit = nullptr);
};

} // namespace bvo
