/*
 * Carries out file actions in this process, mostly as single calls on a confined file system.
 * Actions that create or replace something add the ownership flags given at construction, and
 * those same flags choose where new content is staged. Failure is reported as false, with the
 * cause left in Filesystem's last error. pathRefused() and lastRefusal() read that shared state,
 * so ask them right after the failed action, before another one replaces it.
 */
#include "local/DirectFileActions.h"

#include <vornik/Filesystem.h>

#include <cerrno>

namespace bvo {
namespace osmero {

DirectFileActions::DirectFileActions(const bvo::ConfinedFilesystem& files, bvo::FilesystemOptionsFlags ownership)
    : m_files(files), m_ownership(ownership)
{
}

// When ownership is inherited the content is staged at `cached`, and otherwise at `target` itself,
// so the caller must use the returned path.
QString DirectFileActions::stagingPath(const QString& target, const QString& cached) const
{
    // Root writes nothing by path in a folder another user may change.
    return (m_ownership & bvo::Filesystem::InheritOwnership) ? cached : target;
}

bool DirectFileActions::rename(const QString& source, const QString& destination, struct stat* placed)
{
    return m_files.rename(source, destination, bvo::Filesystem::Overwrite | m_ownership, placed);
}

bool DirectFileActions::remove(const QString& path, bool recursive)
{
    // Nothing is created here, so the ownership flags play no part.
    return m_files.remove(path, recursive ? bvo::Filesystem::Recursive : bvo::Filesystem::NoOptions);
}

bool DirectFileActions::mkpath(const QString& path)
{
    return m_files.mkpath(path, m_ownership);
}

bool DirectFileActions::write(const QString& file, const QByteArray& content)
{
    return m_files.saveContent(content, file, bvo::Filesystem::Overwrite | m_ownership);
}

bool DirectFileActions::copy(const QString& source, const QString& destination)
{
    return m_files.copy(source, destination,
                        bvo::Filesystem::Recursive | bvo::Filesystem::Overwrite | m_ownership);
}

bool DirectFileActions::setExecutable(const QString& path, bool executable)
{
    return m_files.setExecutable(path, executable);
}

bool DirectFileActions::setHidden(const QString& path, bool hidden)
{
    return bvo::Filesystem::setHidden(path, hidden);
}

bool DirectFileActions::removeLater(const QString& path, const DelayedRemoval& removal)
{
    // Removes nothing itself: the path goes to the caller's callback, whose answer is returned.
    return removal(path, false);
}

bool DirectFileActions::writeOwnFirst(const QString& file, const QByteArray& content)
{
    // Takes the same flags as write(); PathWalk::KeepLast is what sets the two apart.
    return m_files.saveContent(content, file, bvo::Filesystem::Overwrite | m_ownership,
                               bvo::PathWalk::KeepLast);
}

bool DirectFileActions::appendOwnFirst(const QString& file, const QByteArray& content)
{
    // No Overwrite here, since the existing content has to stay.
    return m_files.append(content, file, m_ownership);
}

void DirectFileActions::hideCopy(const QString& path)
{
    bvo::Filesystem::setHidden(path, true);
}

// A missing executable flag clears the mode rather than leaving it alone, and a failure is not
// reported.
void DirectFileActions::setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags)
{
    // A file is hidden here by its name, which the game gives it: only the
    // mode is left to set.
    m_files.setExecutable(path, flags.testFlag(_ProjectNodeBase::FileIsExecutable));
}

bool DirectFileActions::removeEmptyFolder(const QString& folder)
{
    return m_files.removeEmptyFolder(folder);
}

bool DirectFileActions::pathRefused() const
{
    const int number = bvo::Filesystem::lastErrorNumber();
    // ELOOP is the system's error for a link that may not be followed or for too many of them,
    // EXDEV for crossing a boundary. Other failures, such as ENOENT or EACCES, give false.
    return number == EXDEV || number == ELOOP;
}

QString DirectFileActions::lastRefusal() const
{
    return bvo::Filesystem::lastError();
}

} // namespace osmero
} // namespace bvo
