#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/QueuedOperations.h"
#include "update/ResourcePath.h"
#include "update/UpdateOperation.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVector>

#include <deque>
#include <functional>
#include <map>

namespace bvo {
namespace osmero {

class InternalUpdateApi;

// Decides which operations of an update may start: groups run one at a time
// in ascending number, an operation starts once its inputs are cached, and
// from the patch resources' group on the downloads that waiting operations
// lack are derived from the registered generators (UpdateGroupNumber). Lives
// on the update process's thread.
class UpdateOperationQueue : public QObject
{
    Q_OBJECT

public:
    // `api` is not owned: the update process owns both.
    explicit UpdateOperationQueue(InternalUpdateApi* api);
    ~UpdateOperationQueue() override;

    // At most this many operations made later are alive in a group, waiting
    // here or taken out and not ended yet, while others remain to be made.
    static constexpr int DefaultBatch = 1000;

    // Gives the operation the next id and `group`, and queues it.
    void addOperation(const UpdateOperationPtr& operation, int group);
    // Queues an operation to be made only once its group has room (see
    // setBatch): it takes the next id now, so it keeps its place among the
    // others, and counts as waiting with its one `input` until made.
    void addOperationLater(const FileSignature& input,
                           std::function<UpdateOperation*(const FileSignature& input)> make, int group);
    void setBatch(int batch) { m_batch = batch; }
    // `operation`, taken out of this queue, has ended: one made later leaves
    // room for the next.
    void ended(const UpdateOperation& operation);
    // The operations queued to be made later in `group` (every group with -1).
    int countLater(int group) const;
    // The inputs of every waiting operation, made or not.
    QSet<FileSignature> waitingInputs() const;
    void addOperationGenerator(const UpdateOperationGeneratorPtr& generator);
    QSet<UpdateOperationGeneratorPtr> generators() const { return m_generators; }
    // Assigns `input` to `group`: whichever operation consumes it moves there.
    void setGroupForInput(const FileSignature& input, int group);
    void addGroupId(int group);
    void requestInputsUpdate() { m_inputsUpdateRequested = true; }

    bool init();
    // Leaves the current group for the next registered one; false when the
    // group still has work or none is higher.
    bool changeGroup();
    int currentGroup() const { return m_currentGroup; }
    QList<int> groupsId() const { return m_groups; }
    QList<UpdateOperationPtr> operations() const;
    QList<UpdateOperationPtr> groupOperations() const;
    QList<UpdateOperationPtr> currentGroupOperations() const { return groupOperations(); }
    // Waiting operations of `group` (every group with -1); with `all` false
    // only those that still need execution.
    int count(int group, bool all) const;
    int count(int group) const { return count(group, true); }
    int leftToRun(int group) const { return count(group, false); }
    int currentGroupCount() const { return count(m_currentGroup, true); }
    QSet<FileSignature> inputsForGroup(int group) const;
    QHash<FileSignature, int> dynamicsGroupsReverse() const;
    // The smallest group `reverse` gives to one of `inputs`, -1 for none.
    static int groupFromInput(const QSet<FileSignature>& inputs, const QHash<FileSignature, int>& reverse);

    // Whether every input is cached; with `allowSplit` a partly cached
    // operation may hand the rest to a new operation of the current group.
    bool operationCanRunNow(const UpdateOperationPtr& operation, InternalUpdateApi* api, bool allowSplit);
    // Derives the downloads that the waiting operations lack.
    void updateOperations();
    // Runnable operations of the current group, downloads first; with
    // `deriveAndSplit` the downloads are derived first and splits allowed.
    QList<UpdateOperationPtr> doFindRunnableOperations(InternalUpdateApi* api, bool deriveAndSplit);
    // The operations to start now, taken out of the queue.
    QList<UpdateOperationPtr> findRunnableOperations(InternalUpdateApi* api, bool nothingRunning);
    // Forgets the waiting operations and the current group, renumbers the
    // declared groups; generators and group numbers stay.
    void reset();
    // Forgets the generators: for a run that has ended, which needs no more
    // of the packs whose entry lists they hold.
    void forgetGenerators();

signals:
    // Operations queued to be made later were made and wait in `group`.
    void made(int group, const QList<bvo::osmero::UpdateOperationPtr>& operations);
    void progress(const QString& file, int idx, int total);
    void groupCompleted(int group, bool success);
    void updated();

private:
    using State = QueuedOperations::State;

    // Makes operations queued for later in `group` while fewer than the
    // batch made there are alive: those whose input is in the cache, first
    // those whose input arrived, or, `inOrder`, any in the order queued.
    // True when it made one.
    bool makeLater(int group, InternalUpdateApi* api, bool inOrder);
    // Moves what waits to be made to the group its input was given.
    void regroupLater(const QHash<FileSignature, int>& reverse);
    // The first input of `operation` that is not available; false when all are.
    static bool findMissingInput(const UpdateOperation& operation, InternalUpdateApi* api, FileSignature* missing);
    // Makes the operations that waited for what arrived in the cache since
    // the last call checkable again.
    void takeArrivals();
    QList<UpdateOperationPtr> selectRunnable(InternalUpdateApi* api);
    QList<UpdateOperationPtr> selectRunnableAfterDerivation(InternalUpdateApi* api);
    // Commits the cheapest chain that yields `input` and queues the patch
    // operation a chain of deltas needs in `group`.
    void resolve(const FileSignature& input, int group, int highestGroup);

    InternalUpdateApi* m_api; // not owned
    // Every operation queued and not handed out, and those made later that
    // were handed out and have not ended.
    QueuedOperations m_records;
    int m_batch = DefaultBatch;
    // Filled from the cache's workers, emptied by the selection; without a
    // cache to watch nothing is ever skipped.
    bool m_watchesCache = false;
    QMetaObject::Connection m_arrivals;
    QMutex m_arrivedMutex;
    QVector<FileSignature> m_arrived;
    // Operations of the current group still to be made whose input arrived,
    // in the order they arrived.
    std::deque<unsigned> m_arrivedLater;
    // By group, the last id of an operation to make that was looked at in
    // the order queued.
    std::map<int, unsigned> m_laterLookedAt;
    // Which generators can yield a signature, and those that can not tell.
    ResourceProducers m_producers;
    QHash<int, QSet<FileSignature>> m_dynamicGroups;
    QSet<UpdateOperationGeneratorPtr> m_generators;
    bool m_inputsUpdateRequested = false;
    int m_nextId = 1;
    int m_currentGroup = -1;
    QList<int> m_groups;
};

} // namespace osmero
} // namespace bvo
