#pragma once

#include "FolderWalk.h"

#include <vornik/Filesystem.h>

namespace bvo {

// One walk of Filesystem::explore (a FolderWalk) from a folder the caller
// opened: each directory is listed, looked at and entered through its own
// descriptor, so that names stay the bytes the disk holds: none is dropped
// or turned into another on the way, and a directory renamed or swapped for
// a link meanwhile is not entered.
class DirectoryWalk : private FolderWalk::Visitor
{
public:
    // `callback` and `enter` are not copied: they must outlive the walk.
    DirectoryWalk(const Filesystem::ExploreCallback& callback, bool recursive, const Filesystem::EnterRule& enter);

    // Walks the folder open as `folder` (not taken). False when it cannot
    // be listed or the callback ended the walk.
    bool run(int folder);

private:
    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor* opened) override;

    const Filesystem::ExploreCallback& m_callback;
    const bool m_recursive;
    const Filesystem::EnterRule& m_enter;
};

} // namespace bvo
