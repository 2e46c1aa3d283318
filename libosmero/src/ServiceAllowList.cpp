#include "ServiceAllowList.h"

#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>

#include <vornik/FolderBounds.h>
#include <vornik/Path.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

void ServiceAllowList::setEntriesBesideProject(const QStringList& names)
{
    QMutexLocker lock(&m_mutex);
    m_besideEntries = names;
}

ServiceFolders ServiceAllowList::directories(const Project* project, const Environnement& env) const
{
    QStringList chosen;
    ServiceFolders directories;
    // A run that took the game owner's rights gives the service nothing.
    if (project && !project->rights().mayAskForAdministrator())
        return directories;
    if (project) {
        // The game folder where the run opened it, not where its path leads
        // now, and only while it is that folder: the service refuses a link
        // or another folder swapped in there since. A run that decided
        // whose game it is took that folder as the owner's
        // (RunRights::acceptsFolder), and gives no other.
        const QString game = project->projectDirectory().absolutePath();
        const bvo::ConfinedDirectory* folder = project->files().directory(game);
        QString opened;
        bvo::ConfinedDirectory::Identity identity;
        struct stat status;
        if (folder && folder->opened(&opened, &identity) && project->files().status(game, &status))
            directories << ServiceFolder(opened, identity, status.st_uid);
        else if (!project->rights().knowsGameOwner())
            chosen << game;
        if (project->cacheDirectory() != QDir())
            chosen << project->cacheDirectory().absolutePath();
    }
    // The host chose them: the back-up copies the project there, and files
    // found in additional caches are moved out of them into the project.
    chosen << env.get(QStringLiteral("BACKUP_DIRECTORY")).toString()
           << env.get(QStringLiteral("OZ_ADDITIONAL_CACHES")).toStringList();

    // Links at these places are followed here, where they were chosen.
    for (const QString& directory : qAsConst(chosen)) {
        const QString path =
            QDir::isAbsolutePath(directory) ? bvo::FolderBounds::resolved(QDir::cleanPath(directory)) : QString();
        if (!path.isEmpty())
            directories << path;
    }
    QStringList beside;
    {
        QMutexLocker lock(&m_mutex);
        beside = m_besideEntries;
    }
    if (!project || beside.isEmpty())
        return directories;
    // An entry beside the project is a child of the folder that holds the
    // game folder as the run opened it, never of where the game's path
    // leads now, nor what a link at the entry leads to; and only in a
    // folder of the game owner's, as the service acts with root's rights.
    QByteArray parent;
    struct stat status;
    QString refusal;
    if (!project->folder().parent(&parent, &status)
        || !project->rights().acceptsFolderBeside(project->folder(), &refusal))
        return directories;
    for (const QString& name : qAsConst(beside))
        directories << QFile::decodeName(parent) / name;
    return directories;
}

} // namespace osmero
} // namespace bvo
