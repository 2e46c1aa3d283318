#include "update/DelayedFileRemoveManager.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>
#include <vornik/Path.h>

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace bvo {
namespace osmero {

DelayedFileRemoveManager::DelayedFileRemoveManager(const OsmeroApi& api, const QString& directory)
    : m_api(api)
    // Without a trailing "/": the directory may be a link, which is removed,
    // never followed.
    , m_directory(QDir::cleanPath(directory))
{
}

bool DelayedFileRemoveManager::removeLater(const QString& path, bool allowElevation)
{
    QMutexLocker lock(&m_mutex);
    QString target;
    do {
        const quint32 number = QRandomGenerator::global()->generate() & 0x7fffffff;
        target = QFileInfo(m_directory / QString::number(number)).absoluteFilePath();
    } while (QFileInfo::exists(target) || QFileInfo(target).isSymLink());

    // From the game's folder, name by name, as every other change in it.
    const QSharedPointer<Project> project = m_api.project();
    const bvo::ConfinedFilesystem files = project ? project->files() : bvo::ConfinedFilesystem();
    if (files.rename(path, target, bvo::Filesystem::NoOptions))
        return true;
    if (!allowElevation)
        return false;
    // The service moves the file with the owner of the directory. It keeps
    // its permissions: group and others never get write access, which would
    // leave root-owned files anyone may change until the next clean.
    ElevatedOperationsManager* manager = m_api.elevatedOperations();
    return manager && manager->rename(path, target, true, true);
}

bool DelayedFileRemoveManager::clean()
{
    const QFileInfo info(m_directory);
    if (!info.exists() && !info.isSymLink())
        return true;
    const QSharedPointer<Project> project = m_api.project();
    const bvo::ConfinedFilesystem files = project ? project->files() : bvo::ConfinedFilesystem();
    if (files.remove(m_directory, bvo::Filesystem::Recursive))
        return true;
    ElevatedOperationsManager* manager = m_api.elevatedOperations();
    return manager && manager->remove(m_directory, true);
}

} // namespace osmero
} // namespace bvo
