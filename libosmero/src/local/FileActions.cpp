/*
 * Picks the direct or the elevated form of the file actions once, when they are made; the
 * project's variant only derives the arguments and hands them on.
 */
#include "local/FileActions.h"

#include <bvo/osmero/Project.h>

#include "local/DirectFileActions.h"
#include "local/ElevatedFileActions.h"

namespace bvo {
namespace osmero {

std::unique_ptr<FileActions> FileActions::forInstallation(bool asRoot, ManagerSource manager,
                                                          const bvo::ConfinedFilesystem& files,
                                                          bvo::FilesystemOptionsFlags ownership)
{
    // The source is not called here: if it later gives null, requests to the service fail, with no
    // change to the direct form.
    if (asRoot)
        return std::unique_ptr<FileActions>(new ElevatedFileActions(std::move(manager), files, ownership));
    return std::unique_ptr<FileActions>(new DirectFileActions(files, ownership));
}

std::unique_ptr<FileActions> FileActions::forProject(const Project& project, ElevatedOperationsManager* manager)
{
    // The lambda holds the bare pointer, so the manager must outlive the actions returned.
    return forInstallation(manager && project.installedAsRoot(), [manager] { return manager; }, project.files(),
                           project.rights().ownership());
}

} // namespace osmero
} // namespace bvo
