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
    const QString file = projectFilePath(m_pathOnDisk, bvo::SymlinkGate::KeepLast);
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        // Not recursive: where a directory stands in place of the file,
        // anything in it is not ours to delete.
        if (api()->project()->installedAsRoot()) {
            if (!api()->elevatedOperations()->remove(file, false)) {
                refusedByService(QStringLiteral("remove ") + file);
                return false;
            }
        } else if (!bvo::Filesystem::remove(file, bvo::Filesystem::NoOptions)) {
            return false;
        }
    }
    api()->removeNode(m_path);
    return true;
}

} // namespace osmero
} // namespace bvo
