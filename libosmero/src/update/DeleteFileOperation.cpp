#include "update/DeleteFileOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>

#include <cerrno>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

DeleteFileOperation::DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk,
                                         Found found)
    : UpdateOperation(api, DeleteFile),
      m_path(path),
      m_pathOnDisk(pathOnDisk.isEmpty() ? path : pathOnDisk),
      m_found(found)
{
}

QString DeleteFileOperation::toString() const
{
    return QStringLiteral("Removing ") + m_path;
}

bool DeleteFileOperation::doExecute()
{
    const QString file = projectFilePath(m_pathOnDisk);
    if (file.isEmpty())
        return false;
    // The disk scan did not find it: another run may have removed it, put
    // a folder of the target there or a file on its way (a folder became a
    // file). A file that stands there again (a folder on its way was away
    // while the scan looked) is still this node's, and removed.
    if (m_found == Found::Missing && !fileStandsAt(file)) {
        api()->removeNode(m_path);
        return true;
    }
    // Looked at from the game's folder, as the removal reaches it: what a
    // link leads to never counts as the file.
    bool there = false;
    if (!lookAt(m_pathOnDisk, file, bvo::PathWalk::KeepLast, &there))
        return false;
    // Not recursive: where a directory stands in place of the file,
    // anything in it is not ours to delete.
    FileActions& files = api()->files();
    if (there && !files.remove(file, false)) {
        if (!refusedPath(files, m_pathOnDisk))
            refused(files, QStringLiteral("remove ") + file);
        return false;
    }
    api()->removeNode(m_path);
    return true;
}

bool DeleteFileOperation::fileStandsAt(const QString& file) const
{
    struct stat found;
    if (api()->project()->files().status(file, &found, bvo::PathWalk::KeepLast))
        return !S_ISDIR(found.st_mode);
    const int error = bvo::Filesystem::lastErrorNumber();
    return error != ENOENT && error != ENOTDIR;
}

} // namespace osmero
} // namespace bvo
