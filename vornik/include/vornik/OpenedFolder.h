#pragma once

#include <vornik/ConfinedDirectory.h>
#include <vornik/UserRights.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <sys/stat.h>

namespace bvo {

// A folder opened once by its path, link by link from "/" (PathWalk, each
// link followed as the system follows it for this process), and known from
// then on by its descriptor, whatever its path leads to since. Who owns it
// is read from what the walk opened (UserRights::ownerOf of its record); a
// folder not made yet is made below the deepest folder the walk reached,
// one name at a time. A value: copies share the one folder opened.
// Thread-safe.
class VORNIK_EXPORT OpenedFolder
{
public:
    enum State {
        None,        // no path given
        Opened,      // the folder stands and is open
        Missing,     // a name of its path is missing: make() makes it
        NotAFolder,  // something else stands at its path or on the way
        Unreachable, // the walk stopped: a link it does not follow, a loop, a name it may not open
    };

    OpenedFolder();
    // `path`: absolute, or relative to the working directory.
    static OpenedFolder open(const QString& path);

    State state() const;
    bool isOpened() const { return state() == Opened; }
    // Absolute and clean, as given.
    QString path() const;
    // Why it is not open, naming the path and what the walk met; empty when
    // it is.
    QString why() const;
    // The owner found on the way: the owner of the first link that is not
    // root's, else of the folder (of the deepest folder reached, while it is
    // missing; of what stands in its place). Not valid, with why(), when the
    // walk found none.
    UserRights owner() const;
    // The status of the folder opened, of what stands in its place, or of
    // the deepest folder reached while it is missing.
    struct stat status() const;
    // The folder (to read and list), -1 unless opened; not to be closed.
    int descriptor() const;
    // Its path with the links resolved, as opened.
    QByteArray resolved() const;
    // The folder that holds it as the walk met it: its path with the links
    // resolved (the names not made yet as given), and the status, read
    // through its descriptor now, of the deepest of its folders that
    // stands. False when the walk reached no folder.
    bool parent(QByteArray* resolved, struct stat* status) const;

    // Makes the folder where it is missing: each missing name made with
    // mkdirat in the folder before it, then opened without following a
    // link. A link or a folder that takes a name first fails the making for
    // good, named (the folder is then Unreachable); any other failure (no
    // right to write there, a read-only disk) leaves it missing. With
    // `inheritOwners`, each takes the owner and group of the folder above
    // it. False with the reason.
    bool make(bool inheritOwners, QString* reason);
    // Whether the folder opened holds no entry; false with the reason when
    // it can not be listed.
    bool holdsNothing(bool* empty, QString* reason) const;
    // The folder opened, and the one that holds it as the walk met it, as
    // directories that file actions stay inside. While it is missing (or
    // something else stands on its way), each is opened at its first use
    // from the deepest folder the walk reached, following no link (someone
    // else may make it meanwhile, as osmero-service does), and taken only
    // while it is `owner`'s when one is given. Null when the walk reached
    // no folder.
    QSharedPointer<const ConfinedDirectory> confined(uid_t owner = uid_t(-1)) const;
    QSharedPointer<const ConfinedDirectory> confinedParent(uid_t owner = uid_t(-1)) const;
    // This process's working directory becomes the folder opened.
    bool enter(QString* reason) const;

private:
    struct Shared;
    QSharedPointer<Shared> d;
};

} // namespace bvo
