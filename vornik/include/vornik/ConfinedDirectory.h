#pragma once

#include <vornik/Descriptor.h>
#include <vornik/PathWalk.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <sys/types.h>

namespace bvo {

// A directory that file actions stay inside, known by a descriptor taken
// once: every path below it is reached from that descriptor one name at a
// time (PathWalk), so that a name someone swaps for a symbolic link after a
// check can not lead an action out. A link met on the way is followed only
// where it stays inside; one that leads out is refused, named as PathWalk
// names it. Thread-safe.
class VORNIK_EXPORT ConfinedDirectory
{
public:
    enum Opening {
        FollowLinks, // the directory its path leads to at the first use, links followed as the system follows them
        RefuseLinks, // only where no name of its path is a link (a path resolved beforehand)
    };
    // A name below the directory: the descriptor of the folder that holds
    // it, and the name.
    struct Place
    {
        Descriptor folder;
        QByteArray name;
        QString path; // for messages
    };

    // What a directory is, whatever its names: its device and inode.
    struct Identity
    {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
    };

    // `directory`: absolute and clean. It is opened at its first use, and
    // that directory is kept for the object's life whatever happens to its
    // path; a directory still missing then is made as that use makes folders.
    explicit ConfinedDirectory(const QString& directory, Opening opening = FollowLinks);
    // The folder opened at `directory` before (by another process, maybe),
    // `owner`'s: taken again only while the folder there is that one, and
    // never made. Any other fails its opening, naming whose it is and whose
    // the one opened was.
    ConfinedDirectory(const QString& directory, Opening opening, const Identity& expected, uid_t owner);
    // The folder opened before at `directory` (by a walk from "/"), taken
    // as `folder`, whose path with its links resolved is `resolved`: never
    // looked up again by its path, nor made.
    ConfinedDirectory(const QString& directory, Descriptor folder, const QByteArray& resolved);
    // The folder `below` (names) a folder opened before as `above`, whose
    // path with its links resolved is `aboveResolved`, not there yet:
    // opened at its first use by a walk from `above` that follows no link,
    // and made as that use makes folders; with `owner` given, taken only
    // while it is that user's.
    ConfinedDirectory(const QString& directory, Descriptor above, const QByteArray& aboveResolved,
                      const QByteArray& below, uid_t owner = uid_t(-1));
    ConfinedDirectory(const ConfinedDirectory&) = delete;
    ConfinedDirectory& operator=(const ConfinedDirectory&) = delete;

    QString path() const { return m_path; }
    // Opens the directory now, where it is not yet: a run takes its folder
    // at its first look, before a link can be swapped in. False with the
    // reason; nothing is made.
    bool open() const;
    // The path the directory was opened at, links resolved, and what it is;
    // false with the reason when it can not be opened.
    bool opened(QString* resolved, Identity* identity) const;
    // Whether `path` (absolute, clean) lies at or below the directory.
    bool holds(const QString& path) const;

    // The folder that holds the last name of `path` (below the directory),
    // reached from the directory's descriptor; with FollowLast, a link at
    // the last name is followed where it stays inside. False with the
    // reason for Filesystem::lastError().
    bool reach(const QString& path, PathWalk::LastName last, PathWalk::Making making, Place* place) const;
    // The folder at `path` (the directory itself included), opened.
    Descriptor open(const QString& path, PathWalk::Making making) const;
    // Forgets the folder reach() found last: after a folder below was moved
    // or removed, its names may lead elsewhere.
    void forgetFolders() const;
    // Removes the directory itself, with `recursive` all it holds first,
    // through its descriptor; then the directory by its name in the folder
    // above, only while that name still stands for the directory opened
    // (and, given, `expected`): otherwise it fails naming it, and the name
    // stays.
    bool remove(bool recursive, const Identity* expected = nullptr) const;

private:
    // The directory's descriptor (not to be closed), opened at the first
    // call; -1 with the reason when it can not be opened.
    int root(PathWalk::Making making) const;
    bool openRoot(PathWalk::Making making) const;
    // The folder reach() found last, when its names are `folder`; a
    // descriptor of its own.
    Descriptor lastFolder(const QByteArray& folder) const;
    // With the folder that holds it and its name there, to tell later that
    // it still stands where it was reached (no parent: the directory).
    void rememberFolder(const QByteArray& folder, int descriptor, Descriptor parent, const QByteArray& name) const;
    // `below` walked from the directory open as `directory`, links
    // followed where they stay inside.
    PathWalk walkBelow(int directory, const QByteArray& below, PathWalk::LastName last, PathWalk::Making making) const;
    // A path the walk reached (links resolved) named below the directory's
    // own path.
    QString pathOf(const QByteArray& resolved) const;
    // The words for a path outside the directory, after that path.
    QString liesOutside() const;
    // The walk's stop as Filesystem::lastError() says it, `target` being
    // the path walked to; always false.
    bool failedWalk(const PathWalk& walk, const QString& target) const;

    const QString m_path;
    const Opening m_opening;
    const bool m_expecting = false; // m_expected, m_owner
    const Identity m_expected{0, 0};
    const uid_t m_owner = 0;
    const Descriptor m_above; // opened from there, when valid
    const QByteArray m_aboveResolved;
    const QByteArray m_below;
    mutable QMutex m_mutex;
    mutable Descriptor m_root;
    mutable QByteArray m_resolved; // the directory's path with links resolved, as opened
    mutable Descriptor m_lastFolder; // reached by its names, no link on the way
    mutable QByteArray m_lastFolderNames;
    mutable Descriptor m_lastFolderParent;
    mutable QByteArray m_lastFolderName; // in its parent
    mutable dev_t m_lastFolderDevice = 0;
    mutable ino_t m_lastFolderInode = 0;
};

} // namespace bvo
