#include "update/AddFileOperation.h"

#include "local/FileActions.h"
#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"

#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/ProjectNodeInfo.h>
#include <bvo/osmero/utils/Environnement.h>
#include <vornik/Filesystem.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

AddFileOperation::AddFileOperation(InternalUpdateApi* api, const NextVersionNode& node, const FileSignature& input,
                                   const bvo::VersionNumber& version)
    : UpdateOperation(api, AddFile)
    , m_version(version)
    , m_component(node.component())
    , m_flags(node.flags())
{
    const QSharedPointer<Project> project = api->project();
    m_pathOnDisk = node.pathOnDisk(quint16(project ? project->installedOs() : 0));
    // Mostly the same text: one copy shared, not two, per queued file.
    if (m_pathOnDisk == input.path())
        m_pathOnDisk = input.path();
    addInput(input);
    setTotalUnits(Units);
}

QString AddFileOperation::toString() const
{
    return QStringLiteral("Add ") + (inputs().isEmpty() ? QString() : inputs().begin()->path());
}

bool AddFileOperation::ioerror(const QString&, const QString& destination, const QString& reason)
{
    QString message = QStringLiteral("Can't write ") + destination + QStringLiteral(" to disk");
    // The message names the file already: the system's words alone follow.
    const QString named = destination + QStringLiteral(": ");
    const QString why = reason.startsWith(named) ? reason.mid(named.size()) : reason;
    OsmeroError::Values values;
    if (!why.isEmpty()) {
        message += QStringLiteral(": ") + why;
        // The reason as the cause too: it stays the run's, whatever fails
        // later.
        values.insert(OsmeroError::CauseValue, why);
    }
    api()->setError(OsmeroError::WriteError, message, values);
    setDiskRefused();
    return false;
}

bool AddFileOperation::doExecute()
{
    if (inputs().isEmpty())
        return false;
    const FileSignature source = *inputs().begin();
    RessourcesManager* cache = api()->cache().data();
    // Empty when not in the cache. The cache's lock is shared with every
    // download that lands a file: taken as few times as a file allows.
    const QString cached = cache ? cache->absolutePath(source) : QString();
    if (cached.isEmpty())
        return false;
    const QString target = projectFilePath(m_pathOnDisk);
    if (target.isEmpty())
        return false;
    FileActions& files = api()->files();

    // Size and date from one status of the placed file, taken where it was
    // placed, not through its path again.
    struct stat installed;
    bool placed = false;
    // A file already in place, found by the cache over the project itself,
    // is not moved.
    if (QDir::cleanPath(cached) != QDir::cleanPath(target)) {
        // What stands at the path, looked at once: most files are new.
        struct stat standing;
        const bool occupied = ::lstat(QFile::encodeName(target).constData(), &standing) == 0;
        // A folder in the way that holds no file, whichever version or run
        // emptied it, goes; the plan refused one that holds a file.
        if (occupied && S_ISDIR(standing.st_mode) && !files.removeEmptyFolder(target))
            return refusedPath(files, m_pathOnDisk) ? false : ioerror(cached, target, files.lastRefusal());
        if (occupied && !S_ISDIR(standing.st_mode)
            && api()->env()->isTrue(QStringLiteral("DELAYED_FILES_DELETION"))
            && !files.removeLater(target, [this](const QString& path, bool allowElevation) {
                   return api()->removeFileLater(path, allowElevation);
               }))
            return false;
        if (!files.rename(cached, target, &installed))
            return refusedPath(files, m_pathOnDisk) ? false : ioerror(cached, target, files.lastRefusal());
        placed = installed.st_mode != 0;
    } else {
        placed = ::stat(QFile::encodeName(target).constData(), &installed) == 0;
    }

    // Placed, the file has left the cache: only its entry is left to forget.
    cache->remove(source, AbstractContentCache::Forget::FileInTheGame);
    if (m_pathOnDisk != source.path())
        cache->remove(FileSignature(m_pathOnDisk, source.md5()));

    ProjectNodeInfo info;
    info.path = m_pathOnDisk;
    info.type = 1;
    info.size = placed ? quint32(installed.st_size) : 0;
    if (placed)
        info.modificationDate = bvo::Filesystem::modificationTime(installed);
    info.flags = m_flags;
    info.hash = source.md5();
    info.version = m_version;
    info.component = m_component;
    api()->updateNode(info);

    // The mode is set only where the placed file's status says it differs.
    if (!placed || !update_utils::has_attributes(installed.st_mode, m_flags))
        files.setAttributes(target, m_flags);
    setCurrentUnits(10);
    return true;
}

} // namespace osmero
} // namespace bvo
