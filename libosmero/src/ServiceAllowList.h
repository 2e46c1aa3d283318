#pragma once

#include <bvo/osmero/ServiceFolder.h>

#include <QMutex>
#include <QStringList>

namespace bvo {
namespace osmero {

class Environnement;
class Project;

// The directories osmero-service may act in for one engine root: the
// project directory, the project's cache directory, "BACKUP_DIRECTORY",
// "OZ_ADDITIONAL_CACHES" and the entries beside the project that the update
// center's trees name for the current update (never the game's record,
// which its owner writes); none for a run that took the game owner's rights
// (the project's RunRights). Callable from any thread.
class ServiceAllowList
{
public:
    // The entries beside the project directory (names in the folder that
    // holds it), in place of the earlier ones.
    void setEntriesBesideProject(const QStringList& names);
    // The directories as absolute paths with links resolved: the service
    // does not follow a link at the place of a directory it is given, and
    // takes the game folder only while it is the one the project opened.
    // The entries beside it lie in the folder that holds it as the project
    // opened it, and only while that folder is the game owner's
    // (RunRights::acceptsFolderBeside).
    // `project` may be null.
    ServiceFolders directories(const Project* project, const Environnement& env) const;

private:
    mutable QMutex m_mutex;
    QStringList m_besideEntries; // under m_mutex
};

} // namespace osmero
} // namespace bvo
