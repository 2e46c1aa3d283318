#pragma once

#include <QDir>
#include <QString>

namespace bvo {

class ConfinedFilesystem;

namespace osmero {

class Project;

// Names every file the engine keeps for a project: in the system directory
// ".osmero" of the project, and in the per-user cache directory, which is
// named after the project alone and shared by its copies in other folders.
// What a run leaves for the next one of its folder (its marker, its node
// journal) lies in the system directory, so that it goes with the folder
// and any user who runs next finds it (every user's run on the folder
// locks that directory itself); the content caches, this user's lock and
// the copies of the project files staged for the service lie in the cache.
class ProjectDirectory
{
public:
    static QDir projectSystemDirectory(const Project& project);
    static QString sysFile(const Project& project, const char* name);
    static QString projectUpdatePolicyFilePath(const Project& project);
    static QString projectTreeFilePath(const Project& project);
    static QString projectSettingsFilePath(const Project& project);

    static QString cacheFile(const Project& project, const char* name);
    static QDir projectCacheDirectory(const Project& project);
    // One run of the project at a time for this user, whatever its folder:
    // the content caches are shared.
    static QString updateLockFilePath(const Project& project);
    static QString updateInProgressFilePath(const Project& project);
    static QString projectCachedNodesFilePath(const Project& project);
    // The journal an earlier build kept in this user's cache for the run
    // `run` (an identity its marker holds), a run that wrote the game
    // through the service; empty without a run.
    static QString runCachedNodesFilePath(const Project& project, const QByteArray& run);
    static QString projectTreeCachedFilePath(const Project& project);
    static QString projectSettingsCachedFilePath(const Project& project);
    // Whether the folder `files` opened at `path` is a project directory
    // that may be removed whole: it holds the system directory ".osmero"
    // (a folder, not a link) and is not the file system root. Looked at
    // through that folder, never through what the path leads to now.
    static bool isRemovableProjectDirectory(const bvo::ConfinedFilesystem& files, const QString& path);
};

} // namespace osmero
} // namespace bvo
