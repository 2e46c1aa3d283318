#pragma once

#include <QString>

namespace bvo {
namespace updater {

// Whether gaining administrator rights could let the updater write in a
// folder: asking for them is pointless where the folder's disk is mounted
// read-only, or where the updater is root already and still may not write,
// and needless where the folder is the player's own.
class UnwritableFolder
{
public:
    // True, with the system's word for why (`cause`) and whether the disk is
    // read-only, when nobody may write in `folder` (its nearest existing
    // parent while it is missing), whatever rights the updater gains.
    static bool beyondRights(const QString& folder, QString* cause, bool* readOnly);
    // True when `folder` (its nearest existing parent while it is missing)
    // belongs to the updater's user and only its mode keeps them from
    // writing there: they may give themselves the right.
    static bool closedToItsOwner(const QString& folder);
};

} // namespace updater
} // namespace bvo
