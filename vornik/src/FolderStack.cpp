/*
 * Keeps a chain of levels, each with a name, an identity and perhaps an open descriptor, beside
 * the joined relative path. push() and dropDeepest() change the chain and the path together, so
 * they must stay in step. pop() restores the descriptor of the level above when push() had closed
 * it.
 */
#include "FolderStack.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace bvo {

namespace {

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

FolderStack::FolderStack(Descriptor top)
{
    struct stat status;
    const bool known = top.isValid() && ::fstat(top.get(), &status) == 0;
    // Pushed even when the top can not be looked at, so m_levels is never empty and back() stays
    // valid.
    m_levels.push_back({QByteArray(), known ? status.st_dev : 0, known ? status.st_ino : 0, std::move(top)});
}

bool FolderStack::push(Descriptor folder, const QByteArray& name)
{
    struct stat status;
    if (!folder.isValid() || ::fstat(folder.get(), &status) != 0)
        return false;
    // Asked before the new level is added, so depth() is still the parent's: depths 0 to 15 stay
    // open, and 16 closes when 17 is entered.
    if (!isKept(depth()))
        m_levels.back().folder = Descriptor();
    m_levels.push_back({name, status.st_dev, status.st_ino, std::move(folder)});
    if (!m_relative.isEmpty())
        m_relative += '/';
    m_relative += name;
    return true;
}

bool FolderStack::pop(QByteArray* lost)
{
    if (depth() == 0)
        return false;
    // The folder left is held until the one above is reached from it.
    Level left = std::move(m_levels.back());
    dropDeepest();
    Level& above = m_levels.back();
    if (above.folder.isValid())
        return true;
    Descriptor parent(::openat(left.folder.get(), "..", FolderFlags));
    if (parent.isValid() && isLevel(parent.get(), above)) {
        above.folder = std::move(parent);
        return true;
    }
    // The folder left was moved: the one above may still stand where it was.
    return reopenDeepest(lost);
}

bool FolderStack::isLevel(int folder, const Level& level) const
{
    struct stat status;
    return ::fstat(folder, &status) == 0 && status.st_dev == level.device && status.st_ino == level.inode;
}

bool FolderStack::reopenDeepest(QByteArray* lost)
{
    // Popping from depth 20 leaves 16 to 19 closed: the search stops at 15, and the loop opens 16,
    // 17, 18 and 19 in turn.
    size_t open = m_levels.size() - 1;
    while (open > 0 && !m_levels[open].folder.isValid())
        --open;
    Descriptor reached;
    for (size_t level = open + 1; level < m_levels.size(); ++level) {
        const int from = level == open + 1 ? m_levels[open].folder.get() : reached.get();
        Descriptor next(::openat(from, m_levels[level].name.constData(), FolderFlags));
        if (!next.isValid() || !isLevel(next.get(), m_levels[level])) {
            // Copied before the levels are dropped, which shortens m_relative.
            if (lost)
                *lost = m_relative;
            while (m_levels.size() > open + 1)
                dropDeepest();
            return false;
        }
        reached = std::move(next);
    }
    m_levels.back().folder = std::move(reached);
    return true;
}

void FolderStack::dropDeepest()
{
    m_levels.pop_back();
    // "a/b" becomes "a", and "a", without a slash, becomes empty.
    const int slash = m_relative.lastIndexOf('/');
    m_relative.truncate(slash < 0 ? 0 : slash);
}

} // namespace bvo
