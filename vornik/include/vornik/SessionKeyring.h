#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// The kernel's session keyring, which a process and its children share with
// the session they were started in. A process of root's that takes another
// user's rights joins a keyring of its own: root's keys stay with root.
class VORNIK_EXPORT SessionKeyring
{
public:
    SessionKeyring() = delete;

    // Joins a new, empty session keyring that belongs to the process's user
    // (call it with the user's rights), for this thread and the processes
    // it starts: call it while the process runs one thread. True too where
    // the kernel keeps no keys. False, with the reason, otherwise.
    static bool joinOwn(QString* reason);
};

} // namespace bvo
