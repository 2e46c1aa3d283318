#include "update/DeleteFileOperation.h"

#include "update/InternalUpdateApi.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

DeleteFileOperation::DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk)
    : UpdateOperation(api, DeleteFile)
    , m_path(path)
    , m_pathOnDisk(pathOnDisk.isEmpty() ? path : pathOnDisk)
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
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        // Not recursive: where a directory stands in place of the file,
        // anything in it is not ours to delete.
        const bool removed = api()->project()->installedAsRoot()
                                 ? api()->elevatedOperations()->remove(file, false)
                                 : bvo::Filesystem::remove(file, bvo::Filesystem::NoOptions);
        if (!removed)
            return false;
    }
    api()->removeNode(m_path);
    return true;
}

} // namespace osmero
} // namespace bvo
