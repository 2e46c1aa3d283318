#pragma once

#include <QDir>
#include <QString>

namespace bvo {
namespace osmero {

class Project;

// Names every file the engine keeps for a project: in the system directory
// ".osmero" of the project, and in the per-user cache directory.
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
