#pragma once

#include <QString>

namespace bvo {
namespace osmero {

// The per-user cache directory lies in the temporary directory, which other
// users share: it must be a real directory of this user, closed to others.
class UserCacheDirectory
{
public:
    // Where the cache of the project `name` lies: "Brenvo/<name>" in the
    // temporary directory, or, when something another user controls stands
    // at that shared "Brenvo" or at its "<name>" (a file, a link, another
    // user's directory) or the temporary directory can not be reached,
    // "Brenvo/<name>" in this user's own cache location, with the reason in
    // *note.
    static QString pathFor(const QString& name, QString* note);
    // False, with the reason, when something already at `path` is not this
    // user's own directory (a symbolic link, another user's, not a
    // directory); true when nothing is there yet.
    static bool checkExisting(const QString& path, QString* reason);
    // Makes `path` (and its shared parent, when missing) and restricts it to
    // this user (mode 0700); false, with the reason, when it is not safe.
    static bool create(const QString& path, QString* reason);
    // True when `path` is this user's directory with no access for others.
    static bool isPrivate(const QString& path);
};

} // namespace osmero
} // namespace bvo
