#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// The open files a process hands to the programs it starts. Root's shell
// may have left some open in a run of root's (a log of its own, a file of
// root's); a run that takes another user's rights hands none of them, nor
// of its own, to what it starts: only standard input, output and error,
// which the starter sets.
class VORNIK_EXPORT InheritedDescriptors
{
public:
    InheritedDescriptors() = delete;

    // Marks every descriptor above standard error close-on-exec: the
    // process keeps using them, no program it starts gets them. False,
    // with the reason, when that fails.
    static bool keepFromChildren(QString* reason);
};

} // namespace bvo
