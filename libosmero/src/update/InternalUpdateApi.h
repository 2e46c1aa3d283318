#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/ModifiedFiles.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/ProjectNodeInfo.h>
#include <vornik/VersionNumber.h>

#include "update/PathTexts.h"

#include <QAtomicInt>
#include <QList>
#include <QObjectList>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace bvo {
namespace osmero {

class FileActions;
class RessourcesManager;
class UpdateOperation;
class UpdateOperationGenerator;
class UpdateProcess;

// The handle that a running update gives to its operations, its queue and
// its generators: the engine handle plus what only the update has. Callable
// from the pools' workers: the calls that change the update are carried to
// the process's thread without waiting, modifications() waits for its copy.
class InternalUpdateApi : public OsmeroApi
{
public:
    // `process` is not owned (the process owns this handle) and may be null
    // where no process runs; the resources manager is the update's own,
    // shared with its operations.
    InternalUpdateApi(const OsmeroApi& api, UpdateProcess* process, QSharedPointer<RessourcesManager> cache);
    ~InternalUpdateApi() override;

    QSharedPointer<RessourcesManager> cache() const { return m_cache; }
    bool isInCache(const FileSignature& signature) const;
    // Cached, or vouched for by the disk scan and checked only where it is
    // read (RessourcesManager::expects): for the files that deltas apply to.
    bool isExpectedInCache(const FileSignature& signature) const;

    // Whether a cache refused to read what stands at the file `path` (a
    // FIFO, a link that leads out...), at any file without a path: true, the
    // update error then naming the file and why.
    bool cacheRefused(const QString& path = QString()) const;
    // The file actions of the installation: through the service when it
    // belongs to root, chosen once when the handle is made.
    FileActions& files() const { return *m_files; }
    // The service's, for a file this process may not change.
    FileActions& elevatedFiles() const { return *m_elevatedFiles; }

    // The process takes ownership of what is queued.
    void queueOperation(UpdateOperation* operation, int group = -1);
    void queueOperationGenerator(UpdateOperationGenerator* generator);
    // The paths of the files this run places, for the pack lists to share.
    PathTexts& pathTexts() { return m_pathTexts; }
    void updateNode(const ProjectNodeInfo& info);
    void removeNode(const QString& path);

    // Whether an operation of the run met a disk that refused its write,
    // move or removal: the run ends, and the operations that begin after
    // that do not run. Any thread.
    bool diskRefused() const { return m_diskRefused.loadAcquire() != 0; }
    void setDiskRefused() { m_diskRefused.storeRelease(1); }

    // The project's version when the update started.
    bvo::VersionNumber versionBeforeUpdate() const;
    // The target version; without `ignorePreInstallation`, a
    // pre-installation answers the installed version: it installs nothing.
    bvo::VersionNumber versionAfterUpdate(bool ignorePreInstallation) const;
    ModifiedFiles modifications() const;
    bool isModified(const QString& path) const override;
    // The objects of the process's thread whose answers a worker waits for
    // through this handle: the process (modifications), the engine root
    // (environment, components) and the project (extra nodes). The
    // elevated operations manager is not one: it answers through the
    // service's connection, which only the thread's event loop serves, so
    // those waits fail its requests instead (madeElevatedOperations()).
    QObjectList answeringObjects() const;
    // The run's elevated operations manager once one was made; null before,
    // and without a run (EngineRun::madeElevatedOperations).
    ElevatedOperationsManager* madeElevatedOperations() const;

private:
    UpdateProcess* m_process; // not owned: the process owns this handle
    QSharedPointer<RessourcesManager> m_cache;
    std::unique_ptr<FileActions> m_elevatedFiles;
    std::unique_ptr<FileActions> m_files;
    QAtomicInt m_diskRefused{0};
    PathTexts m_pathTexts;
};

} // namespace osmero
} // namespace bvo
