#include "update/DeleteFileOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"

#include <QFileInfo>

namespace bvo {
namespace osmero {

DeleteFileOperation::DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk)
    : UpdateOperation(api, DeleteFile), m_path(path), m_pathOnDisk(pathOnDisk.isEmpty() ? path : pathOnDisk)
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
        FileActions& files = api()->files();
        if (!files.remove(file, false)) {
            refused(files, QStringLiteral("remove ") + file);
            return false;
        }
    }
    api()->removeNode(m_path);
    return true;
}

} // namespace osmero
} // namespace bvo
