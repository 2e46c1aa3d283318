#pragma once

#include <vornik/Filesystem.h>
#include <vornik/VornikExport.h>

#include <QString>

#include <functional>

namespace bvo {

// Takes out of a folder of this process's user what a rule does not keep.
// The folder is opened by its path without following a link at its last
// name, and taken only while that user owns it; below it every entry is
// judged and removed through the descriptor of the folder that holds it
// (FolderWalk), each folder entered by its name without following a link:
// nothing outside the folder is reached, whatever its names are swapped
// for meanwhile.
class VORNIK_EXPORT FolderPrune
{
public:
    // Whether an entry (named as Filesystem::explore() names it) stays. A
    // folder kept stays whole; a folder not kept has its entries judged in
    // turn, and goes once nothing is left in it.
    using Keep = std::function<bool(const Filesystem::ExploredEntry& entry)>;

    FolderPrune() = delete;

    // Removes below `folder` every entry that `keep` does not take; the
    // folder itself stays. False with the reason for
    // Filesystem::lastError() when the folder may not be pruned, or at the
    // first entry that could not be removed or read (the walk goes on past
    // it).
    static bool run(const QString& folder, const Keep& keep);
};

} // namespace bvo
