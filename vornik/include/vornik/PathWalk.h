#pragma once

#include <vornik/Descriptor.h>
#include <vornik/LinkRule.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace bvo {

// A path opened the way the system resolves it, one name at a time, by
// descriptor: each name opened (O_PATH | O_NOFOLLOW) from the folder before
// it and looked at through that descriptor, a symbolic link read as bytes
// through its own and followed only where the walk's LinkRule says so, 40
// links at most. What the walk reached, and every entry it met on the way
// with its owner, is what a caller decides from: nothing is looked up again
// by name. Names are bytes, never text, so that a name that is not UTF-8
// leads to its own entry.
class VORNIK_EXPORT PathWalk
{
public:
    // The system's own bound on the links of one resolution (SYMLOOP_MAX).
    static constexpr int MaxLinks = 40;

    enum LastName {
        FollowLast, // a link at the last name is followed as any other
        KeepLast,   // the last name is the entry there, a link included
        FolderLast, // the last name is a folder, made like those before it
    };
    // The folders on the way that the walk makes where they are missing;
    // one made by someone else meanwhile is entered as found.
    enum Making {
        FindOnly,
        MakeFolders,          // as this process's own
        MakeInheritingOwners, // each with the owner and group of the one above it
    };
    enum Stop {
        Reached,      // every name
        Missing,      // a name is not there (ENOENT)
        NotAFolder,   // a name before the last (or the last, for FolderLast) is no folder (ENOTDIR)
        Refused,      // a link the rule does not follow: refusal()
        Outside,      // "..", or a link's target, above the start of a walk below a folder (EXDEV)
        TooManyLinks, // more than MaxLinks (ELOOP)
        Failed,       // a system call failed: error()
    };

    // One entry met on the way, in order: the start, each folder entered
    // (again after ".." or a link's absolute target), each link (followed or
    // not) and the entry reached; after a missing name, nothing more.
    struct Step
    {
        QByteArray path;    // absolute, the links before it resolved
        QByteArray written; // the path as given, as far as the walk took its names
        struct stat status; // its own: a link's, not its target's
        QByteArray target;  // a link's, as read
        bool made = false;  // made by this walk
    };

    // `path`, absolute, walked from "/": nothing lies outside it.
    PathWalk(const QByteArray& path, const LinkRule& rule, LastName last = FollowLast, Making making = FindOnly);
    // `below`, names relative to the folder open as `start` (not taken),
    // whose path, links resolved, is `startPath`: the walk stays at or below
    // it, an absolute link target included. Written paths are `below`'s
    // names, each after a "/".
    PathWalk(int start, const QByteArray& startPath, const QByteArray& below, const LinkRule& rule,
             LastName last = FollowLast, Making making = FindOnly);
    PathWalk(PathWalk&&) = default;
    PathWalk& operator=(PathWalk&&) = default;

    // The path walked, absolute: as given from "/", or the start's path
    // and the names below it.
    QByteArray path() const { return m_given; }
    Stop stop() const { return m_stop; }
    bool reached() const { return m_stop == Reached; }
    // The system's error number of the stop (ENOENT, ENOTDIR, EXDEV, ELOOP,
    // or that of the call that failed); 0 when the walk reached its end.
    int error() const { return m_error; }
    // The rule's words for the link refused.
    QString refusal() const { return m_refusal; }
    // Where the link that stopped the walk as Outside leads, cleaned; empty
    // for a ".." that did.
    QByteArray leadsTo() const { return m_leadsTo; }
    // The path, links resolved, of the name the walk stopped at: the entry
    // reached, the name missing, the link refused, the name that failed.
    QByteArray stoppedAt() const { return m_stoppedAt; }
    // The same name in the path as given, as far as the walk took its
    // names: the link followed last when the stop lies in its target.
    QByteArray writtenAt() const { return m_writtenAt; }
    // Why the walk did not reach its end, naming stoppedAt(); empty when
    // it did.
    QString reason() const;
    // Where the path leads, links resolved: the entry reached, or after a
    // name missing (or one that is no folder, or could not be opened) the
    // names not reached taken as written below the last entry the walk
    // opened. Empty after a stop that leaves no such path (a link refused,
    // leading out, or one of too many).
    QByteArray endPath() const;

    const QVector<Step>& steps() const { return m_steps; }
    // Whether a link was followed on the way.
    bool followedLinks() const { return m_followed; }

    // The entry reached (an O_PATH descriptor, not following a link there),
    // once; invalid after any other stop.
    Descriptor takeEntry() { return std::move(m_entry); }
    // The folder that holds the last name the walk met (reached, missing or
    // stopped at), an O_PATH descriptor, once; and its path, links resolved.
    // With `above`, the folder that holds that one and its name there, when
    // the walk entered it (none for the start).
    Descriptor takeFolder(Descriptor* above = nullptr, QByteArray* nameAbove = nullptr);
    QByteArray folderPath() const { return m_here; }
    // That last name.
    QByteArray name() const { return m_name; }
    // After Missing (or a name that could not be opened), the names not
    // reached, that one first; after NotAFolder, those below the entry that
    // is none: the names of the path as given and of any link's target in
    // between.
    QList<QByteArray> missing() const { return m_missing; }

    // `path` with "." and ".." taken out by its bytes, absolute; ".." at
    // the root stays there.
    static QByteArray cleaned(const QByteArray& path);
    // Whether the clean, absolute `path` is `folder` or lies below it: the
    // one test of "at or below" on paths.
    static bool isAtOrBelow(const QByteArray& path, const QByteArray& folder);
    static bool isAtOrBelow(const QString& path, const QString& folder);
    // The walk's words for a link that leads out of a folder, and for a
    // loop of links, wherever a path is refused for them.
    static QString leadsOutside(const QString& link, const QString& folder, const QString& target);
    static QString tooManyLinks(const QString& path);
    // The folder open as `folder` (O_PATH will do) opened again to be read,
    // listed and locked; invalid, with errno, when it can not be.
    static Descriptor readable(int folder);

private:
    struct Folder
    {
        QByteArray name;
        Descriptor descriptor;
        struct stat status;
    };

    bool begin(Descriptor start, const QByteArray& startPath);
    void walk(QList<QByteArray> pending, LastName last, Making making);
    // Makes the folder `name` where the walk stands: 1 made, 0 made by
    // someone else meanwhile, -1 failed (the walk stops).
    int make(const QByteArray& name, Making making, int* retries);
    // Takes the link met as `step` (its descriptor `link`), putting the
    // names of its target before the pending ones; false when it stops the
    // walk.
    bool follow(int link, Step* step, QList<QByteArray>* pending, int* links);
    bool stopAt(Stop stop, int error, const QByteArray& path);
    // An absolute target inside the start: its names are walked from there.
    void restartAtStart();
    // A step for the folder the walk stands in again.
    void recordHere();
    int here() const { return m_stack.back().descriptor.get(); }
    QByteArray pathOf(const QByteArray& name) const;

    LinkRule m_rule;
    QByteArray m_given;
    QByteArray m_startPath;
    bool m_fromRoot = true;
    std::vector<Folder> m_stack; // the start first, then each folder entered
    QByteArray m_here;           // the top's path
    QByteArray m_written;
    QVector<Step> m_steps;
    Descriptor m_entry;
    QByteArray m_name;
    QList<QByteArray> m_missing;
    Stop m_stop = Failed;
    int m_error = 0;
    QString m_refusal;
    QByteArray m_leadsTo;
    QByteArray m_stoppedAt;
    QByteArray m_writtenAt;
    bool m_followed = false;
};

} // namespace bvo
