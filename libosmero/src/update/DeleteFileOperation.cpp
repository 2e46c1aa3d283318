#include "update/DeleteFileOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"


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
    // Another run may have put a file or a folder of the target on its way
    // since (a folder became a file): what stands there now is not this
    // node's file.
    if (m_found == Found::Missing) {
        api()->removeNode(m_path);
        return true;
    }
    const QString file = projectFilePath(m_pathOnDisk);
    if (file.isEmpty())
        return false;
    // Looked at from the game's folder, as the removal reaches it: what a
    // link leads to never counts as the file.
    bool there = false;
    if (!lookAt(m_pathOnDisk, file, bvo::SymlinkGate::KeepLast, &there))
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

} // namespace osmero
} // namespace bvo
