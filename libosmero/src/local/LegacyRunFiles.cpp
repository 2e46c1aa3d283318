#include "local/LegacyRunFiles.h"

#include "local/ProjectDirectory.h"

#include <bvo/osmero/Project.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bvo {
namespace osmero {

void LegacyRunFiles::adopt(const Project& project)
{
    if (!project.storedState().testFlag(Project::NeedUpdate))
        return;
    const QString marker = ProjectDirectory::updateInProgressFilePath(project);
    const QString journal = ProjectDirectory::projectCachedNodesFilePath(project);
    if (QFileInfo::exists(marker) || QFileInfo::exists(journal))
        return;
    const QString oldMarker = ProjectDirectory::cacheFile(project, "update_in_progress");
    const QString oldJournal = ProjectDirectory::cacheFile(project, "update_nodes_cache");
    if (!QFileInfo(oldMarker).isFile() && !QFileInfo(oldJournal).isFile())
        return;
    if (!QDir::root().mkpath(ProjectDirectory::folderCacheDirectory(project).absolutePath()))
        return;
    // A rename never replaces: of two folders loading at once, one takes them.
    for (const auto& move : {qMakePair(oldJournal, journal), qMakePair(oldMarker, marker)}) {
        if (QFileInfo(move.first).isFile() && QFile::rename(move.first, move.second))
            BV_LOG(3, QStringLiteral("Taking up %1 of an earlier build for %2")
                          .arg(move.first, ProjectDirectory::folderPath(project)));
    }
}

} // namespace osmero
} // namespace bvo
