#pragma once

#include <vornik/Descriptor.h>
#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// A path reached the way the system resolves it, one name at a time from
// "/" (PathWalk), except that a symbolic link is followed only when root or
// this process's user owns it (LinkRule::trusted): another user's link
// could send a process of root's to any file of root's that the link's
// owner chose.
class VORNIK_EXPORT TrustedLinksPath
{
public:
    TrustedLinksPath() = delete;

    // Opens `path` (absolute) to append to it, making it (mode 0666) and the
    // folders it misses (0777, both less the umask) where they are missing.
    // Only a regular file that has no other name (hard link), or a device,
    // is taken, and it is never waited for. Invalid, with the reason naming the path or
    // the link that stopped it, otherwise.
    static Descriptor openForAppend(const QString& path, QString* reason);
};

} // namespace bvo
