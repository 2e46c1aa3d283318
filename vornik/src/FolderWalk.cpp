#include "FolderWalk.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace bvo {

namespace {

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What holding a name in a listing takes besides its bytes: the array's
// header, its allocation and its slot.
constexpr size_t NameOverhead = sizeof(QByteArray) + 48;

// The names in an open folder that sort after `after` (all of them when it
// is empty), sorted; 0, or the error that cut the listing short (what was
// read before it is kept). `bytes`: what all the names read would hold, so
// that reading a folder again is counted whole however few names it keeps.
int namesIn(int folder, const QByteArray& after, std::vector<QByteArray>& names, size_t& bytes)
{
    names.clear();
    bytes = 0;
    // The stream takes a descriptor of its own, closed with it.
    DIR* stream = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!stream)
        return errno;
    ::rewinddir(stream);
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
            QByteArray read(name);
            bytes += size_t(read.size()) + NameOverhead;
            if (after.isEmpty() || after < read)
                names.push_back(std::move(read));
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return error;
}

} // namespace

bool FolderWalk::Visitor::entered(const FolderWalk&, const Entry&, int)
{
    return true;
}

bool FolderWalk::Visitor::left(const FolderWalk&, const Entry&)
{
    return true;
}

bool FolderWalk::Visitor::unreadable(const FolderWalk&, const QByteArray&, const QString&, int)
{
    return true;
}

QByteArray FolderWalk::relativePathOf(const QByteArray& name) const
{
    const QByteArray& directory = m_stack->relativePath();
    return directory.isEmpty() ? name : directory + '/' + name;
}

bool FolderWalk::run(Descriptor top)
{
    m_stack.reset(new FolderStack(std::move(top)));
    m_levels.clear();
    m_levels.emplace_back();
    m_firstHeld = 0;
    m_heldBytes = 0;
    m_widestBytes = 0;
    if (!list())
        return false;
    for (;;) {
        Level& level = m_levels.back();
        if (level.next == level.names.size()) {
            if (m_stack->depth() == 0)
                return true;
            if (!leave())
                return false;
            continue;
        }
        Entry entry;
        entry.folder = m_stack->current();
        entry.name = level.names[level.next++];
        entry.depth = m_stack->depth() + 1;
        if (::fstatat(entry.folder, entry.name.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        Descriptor opened;
        const Step step = m_visitor.visit(*this, entry, &opened);
        if (step == Stop)
            return false;
        if (step == Enter && S_ISDIR(entry.status.st_mode) && !enter(entry, std::move(opened)))
            return false;
    }
}

bool FolderWalk::list()
{
    Level& level = m_levels.back();
    const int error = namesIn(m_stack->current(), level.resumeAfter, level.names, level.bytes);
    level.next = 0;
    level.resumeAfter.clear();
    m_firstHeld = std::min(m_firstHeld, m_levels.size() - 1);
    m_heldBytes += level.bytes;
    m_widestBytes = std::max(m_widestBytes, level.bytes);
    keepToBudget();
    return error == 0 || m_visitor.unreadable(*this, m_stack->relativePath(), QString(), error);
}

void FolderWalk::keepToBudget()
{
    const size_t budget = std::max(m_listingBudget, 4 * m_widestBytes);
    if (m_heldBytes <= budget)
        return;
    // Down to half, so that the next drop waits for as much read anew.
    const size_t deepest = m_levels.size() - 1;
    while (m_heldBytes > budget / 2 && m_firstHeld < deepest) {
        Level& level = m_levels[m_firstHeld++];
        // A level above the deepest is in the folder it went down into.
        level.resumeAfter = level.names[level.next - 1];
        std::vector<QByteArray>().swap(level.names);
        level.next = 0;
        m_heldBytes -= level.bytes;
        level.bytes = 0;
    }
}

void FolderWalk::popLevel()
{
    m_heldBytes -= m_levels.back().bytes;
    m_levels.pop_back();
}

bool FolderWalk::enter(const Entry& entry, Descriptor opened)
{
    Descriptor folder = std::move(opened);
    if (!folder.isValid()) {
        folder = Descriptor(::openat(entry.folder, entry.name.constData(), FolderFlags));
        const int error = errno;
        struct stat status;
        if (!folder.isValid())
            return m_visitor.unreadable(*this, relativePathOf(entry.name), QString(), error);
        // Swapped since it was looked at: not the folder the visitor chose.
        if (::fstat(folder.get(), &status) != 0 || status.st_dev != entry.status.st_dev
            || status.st_ino != entry.status.st_ino)
            return m_visitor.unreadable(*this, relativePathOf(entry.name),
                                        QStringLiteral("was replaced while it was walked"), EAGAIN);
    }
    if (!m_stack->push(std::move(folder), entry.name))
        return m_visitor.unreadable(*this, relativePathOf(entry.name), QString(), errno);
    m_levels.emplace_back();
    m_levels.back().entered = entry;
    return m_visitor.entered(*this, entry, m_stack->current()) && list();
}

bool FolderWalk::leave()
{
    Entry entered = m_levels.back().entered;
    popLevel();
    QByteArray lost;
    if (!m_stack->pop(&lost)) {
        // The walk goes on, if at all, from the nearest level kept open.
        while (m_levels.size() > size_t(m_stack->depth()) + 1)
            popLevel();
        return m_visitor.unreadable(*this, lost, QStringLiteral("was moved while it was walked"), ESTALE)
               && listWhereDropped();
    }
    if (!listWhereDropped())
        return false;
    entered.folder = m_stack->current();
    return m_visitor.left(*this, entered);
}

} // namespace bvo
