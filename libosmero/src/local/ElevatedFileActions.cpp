#include "local/ElevatedFileActions.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <vornik/Filesystem.h>

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

ElevatedFileActions::ElevatedFileActions(ManagerSource manager, const bvo::ConfinedFilesystem& files,
                                         bvo::FilesystemOptionsFlags ownership)
    : m_manager(std::move(manager)), m_files(files), m_ownership(ownership)
{
}

bool ElevatedFileActions::rename(const QString& source, const QString& destination, struct stat* placed)
{
    ElevatedOperationsManager* manager = m_manager();
    if (!manager || !manager->rename(source, destination, true, false))
        return false;
    // Root's game: only root, through the service, changes its folders.
    if (placed && ::stat(QFile::encodeName(destination).constData(), placed) != 0)
        placed->st_mode = 0;
    return true;
}

bool ElevatedFileActions::remove(const QString& path, bool recursive)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->remove(path, recursive);
}

bool ElevatedFileActions::mkpath(const QString& path)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->mkpath(path);
}

bool ElevatedFileActions::write(const QString& file, const QByteArray& content)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->write(file, content, false);
}

bool ElevatedFileActions::copy(const QString& source, const QString& destination)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->copy(source, destination, true, true);
}

bool ElevatedFileActions::setExecutable(const QString& path, bool executable)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->setExecutable(path, executable);
}

bool ElevatedFileActions::setHidden(const QString& path, bool hidden)
{
    ElevatedOperationsManager* manager = m_manager();
    return manager && manager->setHidden(path, hidden);
}

bool ElevatedFileActions::removeLater(const QString& path, const DelayedRemoval& removal)
{
    return removal(path, true);
}

bool ElevatedFileActions::writeOwnFirst(const QString& file, const QByteArray& content)
{
    if (m_files.saveContent(content, file, bvo::Filesystem::Overwrite | m_ownership,
                            bvo::PathWalk::KeepLast))
        return true;
    // A link that leads out is refused, not handed to the service.
    const int refused = bvo::Filesystem::lastErrorNumber();
    return refused != EXDEV && refused != ELOOP && write(file, content);
}

bool ElevatedFileActions::appendOwnFirst(const QString& file, const QByteArray& content)
{
    // A process of root adds to it itself, without a round trip each time;
    // the service adds only what this process was not let write at all.
    if (m_files.append(content, file, m_ownership))
        return true;
    const int refused = bvo::Filesystem::lastErrorNumber();
    ElevatedOperationsManager* manager = m_manager();
    return (refused == EACCES || refused == EPERM) && manager && manager->write(file, content, true);
}

void ElevatedFileActions::setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags)
{
    if (flags.testFlag(_ProjectNodeBase::FileIsExecutable))
        setExecutable(path, true);
    if (flags.testFlag(_ProjectNodeBase::FileIsHidden))
        setHidden(path, true);
}

bool ElevatedFileActions::removeEmptyFolder(const QString& folder)
{
    // Listed by the names' bytes, as no path of text could name a folder
    // whose name is not UTF-8: a tree of folders alone goes whole; one that
    // holds anything else stays, the service's refusal saying why. Only
    // root writes in root's game, so nothing comes in meanwhile.
    bool onlyFolders = true;
    const bvo::Descriptor opened = m_files.openFolder(folder);
    bvo::Filesystem::explore(
        opened.get(),
        [&onlyFolders](const bvo::Filesystem::ExploredEntry& entry) {
            onlyFolders = S_ISDIR(entry.status.st_mode);
            return onlyFolders;
        },
        bvo::Filesystem::Recursive);
    return remove(folder, onlyFolders);
}

bool ElevatedFileActions::pathRefused() const
{
    // The service's refusals of a link on the way are its own words.
    ElevatedOperationsManager* manager = m_manager();
    const QString refusal = manager ? manager->lastRefusal() : QString();
    return refusal.contains(QLatin1String("the symbolic link \""))
           || refusal.contains(QLatin1String("too many symbolic links"));
}

// The service's refusal, or why its answer never came.
QString ElevatedFileActions::lastRefusal() const
{
    ElevatedOperationsManager* manager = m_manager();
    return manager ? manager->lastFailure() : QString();
}

} // namespace osmero
} // namespace bvo
