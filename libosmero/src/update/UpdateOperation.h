#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/utils/Runnable.h>

#include "update/OperationTimeFrame.h"

#include <vornik/PathWalk.h>

#include <QAtomicInteger>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

namespace bvo {
namespace osmero {

class FileActions;
class InternalUpdateApi;

// Work units weigh a downloaded byte ten times an extracted one.
inline quint64 unitSize(quint64 downloaded, quint64 extracted)
{
    return 10 * downloaded + extracted;
}

// One unit of update work: what it needs in the resources caches (inputs),
// what it puts there (outputs), its progress and its run. The queue gives it
// an id and a group and starts it on a pool worker, which calls run(); the
// pool never deletes it, the queue and the update process hold it by
// shared pointer.
//
// Inputs, outputs, id and group are written only on the update process's
// thread while the operation does not run. The progress counters are
// written by the worker and read by the update process.
class UpdateOperation : public QObject, public Runnable
{
    Q_OBJECT

public:
    // Even types download: they run on the download pool.
    enum Type {
        AddFile = 1,          // also attribute updates and the pre-installation placeholder
        PatchResources = 2,
        DeleteFile = 3,
        PackContent = 4,
        Script = 5,
        Backup = 7,
        PatchFile = 8,
    };
    Q_ENUM(Type)

    using Id = quint32;

    // Units are the operation's own measure of work (see unitSize), sizes
    // are bytes.
    struct Progress
    {
        quint64 totalUnits = 0;
        quint64 currentUnits = 0;
        quint64 totalSize = 0;
        quint64 currentSize = 0;
    };

    // `api` is not owned: the update process outlives its operations.
    UpdateOperation(InternalUpdateApi* api, Type type);
    ~UpdateOperation() override;

    // Unassigned: 4294967295.
    Id id() const { return Id(m_id); }
    void setId(int id) { m_id = id; }
    // -1 until assigned.
    int updateGroup() const { return m_updateGroup; }
    void setUpdateGroup(int group) { m_updateGroup = group; }
    // Set by the queue on what a generator produced.
    bool automaticallyGenerated() const { return m_automaticallyGenerated; }
    void setAutomaticallyGenerated(bool generated) { m_automaticallyGenerated = generated; }
    Type type() const { return m_type; }
    bool isDownloadType() const { return m_type % 2 == 0; }
    // False until run() has executed the work, then its result.
    bool success() const { return m_success.loadAcquire() != 0; }
    // Why the work failed, when the operation knows more than its error
    // through the api says; read once finished() was emitted.
    QString errorString() const { return m_errorString; }

    const QSet<FileSignature>& inputs() const { return m_inputs; }
    const QSet<FileSignature>& outputs() const { return m_outputs; }
    void addInput(const FileSignature& signature) { m_inputs.insert(signature); }
    void addOutput(const FileSignature& signature) { m_outputs.insert(signature); }
    QString inputsToString() const { return signaturesToString(m_inputs); }
    QString outputsToString() const { return signaturesToString(m_outputs); }

    // A snapshot; counters written during the run may be read half updated,
    // which the estimates tolerate.
    Progress progress() const;
    // Null until run() begins.
    const OperationTimeFrame& timeFrame() const { return m_timeFrame; }

    // Given the inputs available now, an operation may keep only those and
    // return a new operation for the rest; null: no split.
    virtual UpdateOperation* split(const QSet<FileSignature>& available);
    // False: nothing left to do; the queue never hands it out.
    virtual bool executionNeeded() const;
    // Logs, times and executes the work once, then emits finished(). Runs
    // on a pool worker.
    void run() override;
    // One line for the log.
    virtual QString toString() const;

public slots:
    // Asks a running operation to stop early; the base ignores it.
    virtual void abort();

signals:
    void progressed(bvo::osmero::UpdateOperation* operation);
    void finished(bvo::osmero::UpdateOperation* operation);

protected:
    // The work. On a failure the user should see, set the update error
    // through the api, or the reason with setErrorString, before returning
    // false.
    virtual bool doExecute() = 0;
    void setErrorString(const QString& reason) { m_errorString = reason; }
    // The work failed because the disk refused a write, move or removal:
    // nothing fetched after that could be placed, so the run stops at once
    // (InternalUpdateApi::diskRefused).
    void setDiskRefused() { m_diskRefused = true; }

    void setTotalUnits(quint64 value) { m_totalUnits.storeRelaxed(value); }
    void setCurrentUnits(quint64 value) { m_currentUnits.storeRelaxed(value); }
    void setTotalSize(quint64 value) { m_totalSize.storeRelaxed(value); }
    void setCurrentSize(quint64 value) { m_currentSize.storeRelaxed(value); }
    void setProgress(const Progress& progress);

    InternalUpdateApi* api() const { return m_api; }
    // The absolute path of a project file (a tree path or a path on disk);
    // empty when the path would lead out of the project, the update error
    // then saying why. A link on the disk that leads out is the file
    // actions' to refuse, as they reach the file.
    QString projectFilePath(const QString& path) const;
    // Whether anything stands at the project file `file` (absolute), looked
    // at from the project's folder as the file actions reach it; false, the
    // update error naming `path` and why, when a link on its way leads out.
    bool lookAt(const QString& path, const QString& file, bvo::PathWalk::LastName last, bool* there);
    // After a failed action of `files` on this thread refused for its
    // path (a link on its way that leads out): true, the update error then
    // naming `path` and the link, as the plan names them.
    bool refusedPath(const FileActions& files, const QString& path);
    // After a failed action of `files` on this thread: true, the update
    // error then saying why and the disk counted as refusing, when the
    // action's reason is known. `action` names what was asked, as in
    // "remove /games/game/a".
    bool refused(const FileActions& files, const QString& action);
    QSet<FileSignature>& mutableInputs() { return m_inputs; }
    QSet<FileSignature>& mutableOutputs() { return m_outputs; }

private:
    int m_id = -1;
    int m_updateGroup = -1;
    bool m_automaticallyGenerated = false;
    const Type m_type;
    OperationTimeFrame m_timeFrame;
    QAtomicInt m_success{0};
    QString m_errorString; // written by the worker before finished()
    bool m_diskRefused = false; // written by the worker
    InternalUpdateApi* m_api; // not owned
    QSet<FileSignature> m_inputs;
    QSet<FileSignature> m_outputs;
    QAtomicInteger<quint64> m_totalUnits{0};
    QAtomicInteger<quint64> m_currentUnits{0};
    QAtomicInteger<quint64> m_totalSize{0};
    QAtomicInteger<quint64> m_currentSize{0};
};

using UpdateOperationPtr = QSharedPointer<UpdateOperation>;

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::UpdateOperationPtr)
