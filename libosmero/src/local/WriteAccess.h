#pragma once

#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// Whether this process may write in a directory: add, replace and remove
// its files, or, while it is missing, make it.
class WriteAccess
{
public:
    // True when `directory`, or its nearest existing parent while it is
    // missing, lets this process write in it; false with the reason: the
    // path that refused and the system's word for it
    // ("/games: Permission denied").
    static bool check(const QString& directory, QString* reason);
    // True when this process may replace `file` as a whole: it is missing
    // and check() allows its directory, or it may write the file itself
    // (a file that is not ours is not replaced behind its owner's back);
    // false with the reason, naming the file's owner when that is another
    // user ("/games/game/.osmero/project_tree: Permission denied (it
    // belongs to root)").
    static bool checkFile(const QString& file, QString* reason);
    // True, with the reason, when `path` or its nearest existing parent lies
    // on a file system mounted read-only: nobody writes there, osmero-service
    // neither.
    static bool readOnlyFileSystem(const QString& path, QString* reason);
    // True when `directory`, or its nearest existing parent while it is
    // missing, is this process's user's own and only its mode keeps that
    // user from writing there: giving themselves the right is enough, no
    // administrator is needed. `advice` then says how, naming the folder
    // ("Give yourself the right to write in /games/game: chmod u+w
    // /games/game, then try again.").
    static bool closedByItsMode(const QString& directory, QString* advice);
    // The same for several folders: true when every one of `directories`
    // is so closed, `advice` then opening them all with one command ("Give
    // yourself the right to write in /g/a and /g/b: chmod u+w /g/a /g/b,
    // then try again."); false for none.
    static bool closedByTheirMode(const QStringList& directories, QString* advice);
};

} // namespace osmero
} // namespace bvo
