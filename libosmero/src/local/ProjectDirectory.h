#pragma once

#include <QDir>
#include <QString>

namespace bvo {
namespace osmero {

class Project;

// Names every file the engine keeps for a project: in the system directory
// ".osmero" of the project, and in the per-user cache directory. That one is
// named after the project alone and shared by its copies in other folders:
// the content caches and the lock lie there, and a run's own files (its
// marker, its node journal, its temporary copies of the project files) in
// a directory of the game folder's own below it.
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
    // The game folder as a run's files name it: its real path, or its
    // absolute path while it does not exist.
    static QString folderPath(const Project& project);
    // "folders/" and a digest of folderPath() in the cache directory.
    static QDir folderCacheDirectory(const Project& project);
    static QString folderCacheFile(const Project& project, const char* name);
    // One run of the project at a time, whatever its folder: the content
    // caches are shared.
    static QString updateLockFilePath(const Project& project);
    static QString projectCachedNodesFilePath(const Project& project);
    static QString projectTreeCachedFilePath(const Project& project);
    static QString projectSettingsCachedFilePath(const Project& project);
    static QString updateInProgressFilePath(const Project& project);
    // A digest of what update runs leave of the project: the saved tree,
    // the node journal and the update marker. Another run that changed the
    // project changed it.
    static QByteArray updateStateStamp(const Project& project);
    // The real path of `path` when it is a project directory that may be
    // removed whole: it holds the system directory ".osmero" and is not the
    // file system root (also through links); otherwise an empty string.
    static QString removableProjectDirectory(const QString& path);
};

} // namespace osmero
} // namespace bvo
