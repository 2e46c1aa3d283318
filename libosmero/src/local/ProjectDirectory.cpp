#include "local/ProjectDirectory.h"

#include <bvo/osmero/Project.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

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

QString ProjectDirectory::folderPath(const Project& project)
{
    const QString absolute = project.projectDirectory().absolutePath();
    const QString real = QFileInfo(absolute).canonicalFilePath();
    return real.isEmpty() ? absolute : real;
}

QDir ProjectDirectory::folderCacheDirectory(const Project& project)
{
    const QByteArray digest = QCryptographicHash::hash(folderPath(project).toUtf8(), QCryptographicHash::Md5);
    return QDir(cacheFile(project, "folders") + QLatin1Char('/') + QString::fromLatin1(digest.toHex()));
}

QString ProjectDirectory::folderCacheFile(const Project& project, const char* name)
{
    return folderCacheDirectory(project).absoluteFilePath(QString::fromUtf8(name));
}

QString ProjectDirectory::updateLockFilePath(const Project& project)
{
    return cacheFile(project, "update_in_progress_lock");
}

QString ProjectDirectory::projectCachedNodesFilePath(const Project& project)
{
    return folderCacheFile(project, "update_nodes_cache");
}

QString ProjectDirectory::projectTreeCachedFilePath(const Project& project)
{
    return folderCacheFile(project, "project_tree");
}

QString ProjectDirectory::projectSettingsCachedFilePath(const Project& project)
{
    return folderCacheFile(project, "project_settings");
}

QString ProjectDirectory::updateInProgressFilePath(const Project& project)
{
    return folderCacheFile(project, "update_in_progress");
}

QByteArray ProjectDirectory::updateStateStamp(const Project& project)
{
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (const QString& path : {projectTreeFilePath(project), projectCachedNodesFilePath(project),
                                updateInProgressFilePath(project)}) {
        // A missing file and an empty one are the same: no record.
        QCryptographicHash own(QCryptographicHash::Md5);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            own.addData(&file);
        digest.addData(own.result());
    }
    return digest.result();
}

QString ProjectDirectory::removableProjectDirectory(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || QDir(real).isRoot() || !QFileInfo(real).isDir())
        return QString();
    const QFileInfo system(QDir(real).filePath(QStringLiteral(".osmero")));
    if (!system.isDir() || system.isSymLink())
        return QString();
    return real;
}

} // namespace osmero
} // namespace bvo
