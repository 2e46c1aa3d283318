#include "local/FileActions.h"

#include <bvo/osmero/Project.h>

#include "local/DirectFileActions.h"
#include "local/ElevatedFileActions.h"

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

} // namespace osmero
} // namespace bvo
