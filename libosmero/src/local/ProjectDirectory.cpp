/*
 * Builds the paths of the files kept for a project, and checks whether a folder may be removed as
 * a project. The path methods go through two helpers, sysFile() for the project's system directory
 * and cacheFile() for its cache directory, so a change of either place is made once. They only put
 * names together: nothing is created, and a returned path may not exist.
 */
#include "local/ProjectDirectory.h"

#include <bvo/osmero/Project.h>
#include <vornik/ConfinedFilesystem.h>


#include <sys/stat.h>

namespace bvo {
namespace osmero {

QDir ProjectDirectory::projectSystemDirectory(const Project& project)
{
    return QDir(project.projectDirectory().absolutePath() + QStringLiteral("/.osmero"));
}

QString ProjectDirectory::sysFile(const Project& project, const char* name)
{
    return projectSystemDirectory(project).absoluteFilePath(QString::fromUtf8(name));
}

QString ProjectDirectory::projectUpdatePolicyFilePath(const Project& project)
{
    return sysFile(project, "update_policy.txt");
}

QString ProjectDirectory::projectTreeFilePath(const Project& project)
{
    return sysFile(project, "project_tree");
}

QString ProjectDirectory::projectSettingsFilePath(const Project& project)
{
    return sysFile(project, "project_settings");
}

QString ProjectDirectory::cacheFile(const Project& project, const char* name)
{
    return project.cacheDirectory().absoluteFilePath(QString::fromUtf8(name));
}

QDir ProjectDirectory::projectCacheDirectory(const Project& project)
{
    return QDir(cacheFile(project, "cache"));
}

QString ProjectDirectory::updateLockFilePath(const Project& project)
{
    return cacheFile(project, "update_in_progress_lock");
}

QString ProjectDirectory::updateInProgressFilePath(const Project& project)
{
    return sysFile(project, "update_in_progress");
}

QString ProjectDirectory::projectCachedNodesFilePath(const Project& project)
{
    return sysFile(project, "update_nodes_cache");
}

QString ProjectDirectory::runCachedNodesFilePath(const Project& project, const QByteArray& run)
{
    if (run.isEmpty())
        return QString();
    // For the run "ab12" this gives "runs/ab12/update_nodes_cache" below the cache directory. An
    // empty run would name a file directly in "runs", hence the check above.
    return cacheFile(project, "runs") + QLatin1Char('/') + QString::fromLatin1(run)
           + QStringLiteral("/update_nodes_cache");
}

QString ProjectDirectory::projectTreeCachedFilePath(const Project& project)
{
    return cacheFile(project, "project_tree");
}

QString ProjectDirectory::projectSettingsCachedFilePath(const Project& project)
{
    return cacheFile(project, "project_settings");
}

bool ProjectDirectory::isRemovableProjectDirectory(const bvo::ConfinedFilesystem& files, const QString& path)
{
    const bvo::ConfinedDirectory* folder = files.directory(path);
    QString resolved;
    bvo::ConfinedDirectory::Identity identity;
    struct stat system;
    // The order matters: opened() fills in the resolved path before it is compared, and status()
    // must succeed before the mode is read. Comparing the resolved path also catches the root when
    // it was reached under another name, such as "/..".
    return folder && folder->opened(&resolved, &identity) && resolved != QLatin1String("/")
           && files.status(path + QStringLiteral("/.osmero"), &system) && S_ISDIR(system.st_mode);
}

} // namespace osmero
} // namespace bvo
