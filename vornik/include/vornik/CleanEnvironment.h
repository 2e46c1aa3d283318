#pragma once

#include <vornik/VornikExport.h>

#include <QProcessEnvironment>

namespace bvo {

class UserRights;

// The environment that root hands to a run it gives another user's rights,
// as `su -` and sudo's env_reset give it: HOME, USER, LOGNAME, SHELL and
// PATH the user's; TERM, LANG, LANGUAGE, LC_*, TZ, DISPLAY and
// QT_QPA_PLATFORM (which display, and how a window reaches it) as they
// were; XAUTHORITY where the user may read it; TMPDIR and the XDG folders
// where the user may write, so that their cache is found where their own
// run would find it. Nothing else of root's: no secret, no setting, no
// proxy (what the run needs of those, KeptEnvironment holds).
class VORNIK_EXPORT CleanEnvironment
{
public:
    CleanEnvironment() = delete;

    // The clean environment of `user` from `current`. The folders and the
    // display cookie are checked with this process's rights: call it once
    // it runs with the user's.
    static QProcessEnvironment of(const UserRights& user, const QProcessEnvironment& current);
    // The process environment as its own reads it (getenv): of each name,
    // its first entry; an entry without a name or without "=", and a name
    // whose bytes are no text in this locale, left out.
    static QProcessEnvironment current();
    // Replaces the process environment, which its children inherit, with
    // `environment`: one NAME=value entry of each of its names and nothing
    // else, no entry of the one it replaces left over. While the process
    // runs one thread.
    static void apply(const QProcessEnvironment& environment);
};

} // namespace bvo
