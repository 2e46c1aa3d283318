#include "DirectoryWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace bvo {

DirectoryWalk::DirectoryWalk(const Filesystem::ExploreCallback& callback, bool recursive,
                             const Filesystem::EnterRule& enter)
    : m_callback(callback), m_recursive(recursive), m_enter(enter)
{
}

bool DirectoryWalk::run(int folder)
{
    // A descriptor of the walk's own, to be read from its start: the
    // caller's may be an O_PATH one, or one read before.
    Descriptor root(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // An unreadable directory yields what could be read of it.
    return root.isValid() && FolderWalk(*this).run(std::move(root));
}

FolderWalk::Step DirectoryWalk::visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor*)
{
    Filesystem::ExploredEntry explored;
    explored.relativeDirectory = walk.relativeDirectory();
    explored.name = entry.name;
    explored.status = entry.status;
    explored.depth = entry.depth;
    explored.folder = entry.folder;
    if (!m_callback(explored))
        return FolderWalk::Stop;
    const bool enters = m_recursive && S_ISDIR(entry.status.st_mode) && (!m_enter || m_enter(explored));
    return enters ? FolderWalk::Enter : FolderWalk::Next;
}

} // namespace bvo
