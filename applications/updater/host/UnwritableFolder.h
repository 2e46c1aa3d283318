#pragma once

#include <QString>

namespace bvo {
namespace updater {

// Whether gaining administrator rights could let the updater write in a
// folder: asking for them is pointless where the folder's disk is mounted
// read-only, or where the updater is root already and still may not write.
class UnwritableFolder
{
public:
    // True, with the system's word for why (`cause`) and whether the disk is
    // read-only, when nobody may write in `folder` (its nearest existing
    // parent while it is missing), whatever rights the updater gains.
    static bool beyondRights(const QString& folder, QString* cause, bool* readOnly);
};

} // namespace updater
} // namespace bvo
