/*
 * Removes what a caller's predicate does not keep from below a folder, while the folder itself
 * stays. run() opens and checks the top, then a FolderWalk calls back visit() for an entry, left()
 * once a folder's contents are done, and unreadable() where it could not list or enter. A failure
 * does not end the walk: the first one is recorded and makes the result false.
 */
#include <vornik/FolderPrune.h>

#include "FilesystemFailure.h"
#include "FolderWalk.h"

#include <vornik/Descriptor.h>

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// Judges each entry of a walk, removes what is not kept, and keeps the
// first failure while it goes on.
class Pruning : public FolderWalk::Visitor
{
public:
    Pruning(const QString& top, const FolderPrune::Keep& keep) : m_top(top), m_keep(keep) {}

    bool succeeded() const { return m_succeeded; }

    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor*) override
    {
        Filesystem::ExploredEntry explored;
        explored.relativeDirectory = walk.relativeDirectory();
        explored.name = entry.name;
        explored.status = entry.status;
        explored.depth = entry.depth;
        // A kept folder is not entered, so what it holds stays without the predicate being asked.
        if (m_keep(explored))
            return FolderWalk::Next;
        if (S_ISDIR(entry.status.st_mode))
            return FolderWalk::Enter;
        // ENOENT means the entry is already gone, which is the result wanted.
        if (::unlinkat(entry.folder, entry.name.constData(), 0) != 0 && errno != ENOENT)
            fail(walk.relativePathOf(entry.name), errno);
        return FolderWalk::Next;
    }
    // The walk has set entry.folder to the parent's current descriptor, as the one visit() saw may
    // have been closed meanwhile.
    bool left(const FolderWalk& walk, const FolderWalk::Entry& entry) override
    {
        // A folder that still holds what was kept stays.
        if (::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY
            && errno != EEXIST && errno != ENOENT)
            fail(walk.relativePathOf(entry.name), errno);
        return true;
    }
    bool unreadable(const FolderWalk&, const QByteArray& relative, const QString& reason, int error) override
    {
        // A later failure would overwrite the recorded one, so only the first gets through;
        // failed() returns false, which ends m_succeeded.
        if (m_succeeded) {
            const QString path = relative.isEmpty() ? m_top : pathBelow(relative);
            m_succeeded = reason.isEmpty() ? FilesystemFailure::failed(path, error)
                                           : FilesystemFailure::failed(path, reason, error);
        }
        return true;
    }

private:
    QString pathBelow(const QByteArray& relative) const
    {
        return m_top + QLatin1Char('/') + QFile::decodeName(relative);
    }
    void fail(const QByteArray& relative, int error)
    {
        if (m_succeeded)
            m_succeeded = FilesystemFailure::failed(pathBelow(relative), error);
    }

    const QString m_top;
    const FolderPrune::Keep& m_keep;
    bool m_succeeded = true;
};

} // namespace

bool FolderPrune::run(const QString& folder, const Keep& keep)
{
    FilesystemFailure::clear();
    // With O_NOFOLLOW a link as the last name fails here. The checks below then use the
    // descriptor, so they judge the very folder that is walked.
    Descriptor top(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.isValid())
        return FilesystemFailure::failed(folder, errno);
    struct stat status;
    if (::fstat(top.get(), &status) != 0)
        return FilesystemFailure::failed(folder, errno);
    if (status.st_uid != ::geteuid())
        return FilesystemFailure::failed(folder, QStringLiteral("belongs to another user"), EPERM);
    Pruning pruning(folder, keep);
    FolderWalk(pruning).run(std::move(top));
    return pruning.succeeded();
}

} // namespace bvo
