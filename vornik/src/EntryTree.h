#pragma once

#include "EntryActions.h"

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace bvo {

// Actions on an entry (EntryActions::Entry) and, for a folder, on what it
// holds: they walk a folder's tree by descriptors (FolderWalk), in memory
// and descriptors that do not grow with its depth, and never follow a
// link. Each failure leaves its reason for Filesystem::lastError().
class EntryTree
{
public:
    using Entry = EntryActions::Entry;
    using Owner = EntryActions::Owner;
    // The mode of an entry, given its status as it was looked at.
    using ModeFor = std::function<mode_t(const struct stat& found)>;

    EntryTree() = delete;

    // The entry, and with it everything below a folder.
    static bool removeTree(const Entry& entry);
    // The folder and the folders in it, all of them empty; the first that
    // holds anything else says so ("Directory not empty").
    static bool removeFolders(const Entry& entry);
    // Looked at and changed through one descriptor of the entry (links
    // included), never by its name after the look.
    static bool giveOwner(const Entry& entry, const Owner& owner, bool recursive);
    // Gives the entry (a regular file or a folder), and with `recursive`
    // those below a folder, the mode `modeFor` tells, looked at and changed
    // through one descriptor: a name swapped after the look is never
    // changed. Links are left as they are; a FIFO, socket or device is
    // refused, named.
    static bool permit(const Entry& entry, const ModeFor& modeFor, bool recursive);
    // A file, a link (as a link) or with `recursive` a folder's tree;
    // existing files are replaced only with `overwrite`.
    static bool copy(const Entry& from, const Entry& to, bool recursive, bool overwrite, const Owner* owner);
};

} // namespace bvo
