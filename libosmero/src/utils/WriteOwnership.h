#pragma once

#include <vornik/Filesystem.h>

namespace bvo {
namespace osmero {

// Who owns what this process writes. A process of root gives each file and
// folder it writes, replaces or creates the owner and group of the folder
// that receives it, so that a run of root in a player's game leaves the game
// the player's and the player's next run may replace what root wrote; a
// game of root's stays root's. Any other process writes as itself. Every
// write into a game asks here: the file actions, the service's operations,
// the project's files and the scripts' files.
class WriteOwnership
{
public:
    // The bvo::Filesystem options that carry the rule for this process.
    static bvo::FilesystemOptionsFlags options();
};

} // namespace osmero
} // namespace bvo
