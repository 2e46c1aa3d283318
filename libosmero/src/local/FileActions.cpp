#include "local/FileActions.h"

#include <bvo/osmero/Project.h>

#include "local/DirectFileActions.h"
#include "local/ElevatedFileActions.h"

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

std::unique_ptr<FileActions> FileActions::forInstallation(bool asRoot, ManagerSource manager)
{
    if (asRoot)
        return std::unique_ptr<FileActions>(new ElevatedFileActions(std::move(manager)));
    return std::unique_ptr<FileActions>(new DirectFileActions);
}

std::unique_ptr<FileActions> FileActions::forProject(const Project& project, ElevatedOperationsManager* manager)
{
    return forInstallation(manager && project.installedAsRoot(), [manager] { return manager; });
}

bool FileActions::removeEmptyFolder(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink() && !removeEmptyFolder(entry.filePath()))
            return false;
    }
    // Not recursive: whatever came into the folder meanwhile keeps it.
    return remove(folder, false);
}

} // namespace osmero
} // namespace bvo
