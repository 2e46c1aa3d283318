#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// The controlling terminal a process was started on. A process of root's
// that takes another user's rights leaves it first: a terminal is its
// session's, and a process still in root's session, or any child of it,
// could queue input there (TIOCSTI) that root's shell runs once the run
// ends.
class VORNIK_EXPORT TerminalSession
{
public:
    TerminalSession() = delete;

    // Leaves the controlling terminal, when there is one, and reads nothing
    // from it any more: standard input becomes /dev/null, which the
    // process's children inherit. Within the terminal's foreground process
    // group the process still gets the signals typed there (Ctrl-C). A
    // session leader gives the terminal up for its whole session, and then
    // no longer gets them; the SIGHUP that this sends its group is ignored.
    // False, with the reason, when the terminal is still the process's.
    static bool leave(QString* reason);
    // Whether the process has a controlling terminal.
    static bool hasTerminal();
};

} // namespace bvo
