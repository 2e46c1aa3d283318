#include "update/DeleteFileOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

DeleteFileOperation::DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk,
                                         const QString& emptiedFolder)
    : UpdateOperation(api, DeleteFile)
    , m_path(path)
    , m_pathOnDisk(pathOnDisk.isEmpty() ? path : pathOnDisk)
    , m_emptiedFolder(emptiedFolder)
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
    return removeEmptiedFolders();
}

bool DeleteFileOperation::removeEmptiedFolders()
{
    if (m_emptiedFolder.isEmpty())
        return true;
    const QString below = m_emptiedFolder + QLatin1Char('/');
    QString folder = m_pathOnDisk;
    while (folder.startsWith(below)) {
        folder.truncate(folder.lastIndexOf(QLatin1Char('/')));
        const QString path = projectFilePath(folder, bvo::SymlinkGate::KeepLast);
        if (path.isEmpty())
            return false;
        const QFileInfo info(path);
        // Gone already, in an earlier run that was cut short.
        if (!info.exists() && !info.isSymLink())
            continue;
        // Something else is still there: the removal of the last of it
        // takes the folder away.
        if (!info.isDir() || info.isSymLink()
            || !QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            return true;
        FileActions& files = api()->files();
        if (!files.remove(path, false)) {
            refused(files, QStringLiteral("remove ") + path);
            return false;
        }
    }
    return true;
}

} // namespace osmero
} // namespace bvo
