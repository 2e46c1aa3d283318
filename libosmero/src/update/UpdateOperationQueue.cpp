/*
 * Decides which update operations may start now, working through numbered groups in ascending
 * order. Each record moves between states: Later (only an input and a way to make the operation),
 * Waiting, Blocked on a missing input, and Taken once handed out, until ended() removes it.
 * findRunnableOperations() drives it all: it first selects from what is queued, and only when that
 * yields nothing and nothing runs does it have the generators derive operations for missing
 * inputs, then change group. The cache's signal fills m_arrived under a mutex; the other members
 * are used without one.
 */
#include "update/UpdateOperationQueue.h"

#include "update/IUpdateOperationWithBinaryDiff.h"
#include "update/InternalUpdateApi.h"
#include "update/PatchFileOperation.h"
#include "update/RessourcesManager.h"
#include "update/UpdateGroup.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateGroupNumber.h"

#include <vornik/Logger.h>

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace bvo {
namespace osmero {

namespace {

// The MD5 of no data: a "delta" against an empty file rebuilds nothing.
const QByteArray emptyMd5 = QByteArray::fromHex("d41d8cd98f00b204e9800998ecf8427e");

bool isDelta(const OsmeroPack::Header& header)
{
    return !header.dictionaryMd5.isEmpty() && header.dictionaryMd5 != emptyMd5;
}

// Download types go to the front of a selection and the others to its end:
// the scheduler starts them in that order.
void addRunnable(QList<UpdateOperationPtr>& selection, const UpdateOperationPtr& operation)
{
    // Prepending reverses the downloads among themselves: download A, script B, download C come
    // out as C, A, B.
    if (operation->isDownloadType())
        selection.prepend(operation);
    else
        selection.append(operation);
}

} // namespace

UpdateOperationQueue::UpdateOperationQueue(InternalUpdateApi* api) : m_api(api)
{
    const QSharedPointer<RessourcesManager> cache = api ? api->cache() : QSharedPointer<RessourcesManager>();
    if (!cache)
        return;
    // Direct: emitted under the cache's lock, before any reader can see the
    // file, so a file found in the cache has always been noted here.
    m_arrivals = connect(
        cache.data(), qOverload<const FileSignature&>(&RessourcesManager::modified), this,
        [this](const FileSignature& signature) {
            // The signal runs on whichever thread changed the cache, so this touches only
            // m_arrived; takeArrivals() sorts the entries into the records later.
            QMutexLocker lock(&m_arrivedMutex);
            m_arrived.append(signature);
        },
        Qt::DirectConnection);
    // Set only once the connection stands: selectRunnable() parks operations as Blocked on the
    // strength of it, and without arrivals nothing would bring them back to Waiting there.
    m_watchesCache = true;
}

UpdateOperationQueue::~UpdateOperationQueue()
{
    // Before the members go: the cache may outlive the queue.
    disconnect(m_arrivals);
}

void UpdateOperationQueue::addOperation(const UpdateOperationPtr& operation, int group)
{
    m_records.add(unsigned(m_nextId++), group, operation);
    addGroupId(group);
    requestInputsUpdate();
}

// Only the input and the function are kept here; makeLater() turns the record into an operation
// when its group has room, which bounds how many exist at once.
void UpdateOperationQueue::addOperationLater(const FileSignature& input,
                                             std::function<UpdateOperation*(const FileSignature& input)> make,
                                             int group)
{
    m_records.addLater(unsigned(m_nextId++), group, input, std::move(make));
    addGroupId(group);
    requestInputsUpdate();
}

int UpdateOperationQueue::countLater(int group) const
{
    return m_records.count(group, State::Later);
}

QSet<FileSignature> UpdateOperationQueue::waitingInputs() const
{
    return m_records.inputs(-1);
}

// Makes operations from Later records while fewer than m_batch are alive in the group, and returns
// whether it made at least one. With inOrder the cache is not consulted, so operations whose input
// is missing are made too.
bool UpdateOperationQueue::makeLater(int group, InternalUpdateApi* api, bool inOrder)
{
    const QueuedOperations::Place later{group, State::Later};
    QList<UpdateOperationPtr> made;
    const auto room = [this, group] { return m_records.alive(group) < m_batch; };
    const auto make = [this, &made, later, group](unsigned id) {
        // An id may be stale here, as when its input arrived twice or its record was made or
        // regrouped meanwhile; only a move that yields an operation counts.
        if (const UpdateOperationPtr operation = m_records.move(id, later, {group, State::Waiting}))
            made.append(operation);
    };
    // The downloads land side by side from several places of a pack: made in
    // the order queued, a batch would wait for the files of one place while
    // those of the others lie in the cache.
    if (!inOrder && m_watchesCache) {
        while (room() && !m_arrivedLater.empty()) {
            make(m_arrivedLater.front());
            m_arrivedLater.pop_front();
        }
    }
    // Then in the order queued: what the cache held before it was looked
    // for, or everything when nothing can be waited for.
    const QueuedOperations::Records& records = m_records.at(later);
    const bool anyInput = inOrder || !m_watchesCache;
    // Each record is looked up in the cache once: after a pass that ended at id 7, the next begins
    // above 7. An input that lands after its look comes back through m_arrivedLater instead.
    auto next = anyInput ? records.cbegin() : records.upper_bound(m_laterLookedAt[group]);
    while (room() && next != records.cend()) {
        const unsigned id = next->first;
        const bool cached = anyInput || api->isInCache(next->second.input);
        // Making this record leaves the next where it is.
        ++next;
        // Noted for uncached records as well, otherwise every call would ask the cache about them
        // again.
        if (!anyInput)
            m_laterLookedAt[group] = id;
        if (cached)
            make(id);
    }
    if (!made.isEmpty())
        emit this->made(group, made);
    return !made.isEmpty();
}

// Looks the record up by the operation's id and group, so both must still be what they were when
// it was handed out.
void UpdateOperationQueue::ended(const UpdateOperation& operation)
{
    m_records.remove(unsigned(operation.id()), {operation.updateGroup(), State::Taken});
}

void UpdateOperationQueue::regroupLater(const QHash<FileSignature, int>& reverse)
{
    if (reverse.isEmpty())
        return;
    // In place, with no list of the ids: a record moved on to a group not
    // yet looked at is already where its input belongs and stays there.
    for (int from : qAsConst(m_groups)) {
        const QueuedOperations::Place place{from, State::Later};
        const QueuedOperations::Records& later = m_records.at(place);
        for (auto next = later.cbegin(); next != later.cend();) {
            const unsigned id = next->first;
            const int group = reverse.value(next->second.input, -1);
            // Moving this record leaves the next where it is.
            ++next;
            // An input without a group gives -1 and fails the first test. With current group 20, a
            // record in 40 whose input belongs to 30 moves to 30, while one whose input belongs to
            // 10 stays, since group 10 has passed.
            if (group >= m_currentGroup && group != from)
                m_records.move(id, place, {group, State::Later});
        }
    }
}

void UpdateOperationQueue::addOperationGenerator(const UpdateOperationGeneratorPtr& generator)
{
    m_generators.insert(generator);
    m_producers.add(generator, m_generators);
    requestInputsUpdate();
}

// Serves two ends: the input counts among the group's needs even if no operation there asks for
// it, and updateOperations() moves the operations that need it to this group.
void UpdateOperationQueue::setGroupForInput(const FileSignature& input, int group)
{
    m_dynamicGroups[group].insert(input);
    addGroupId(group);
}

void UpdateOperationQueue::addGroupId(int group)
{
    if (m_groups.contains(group))
        return;
    m_groups.append(group);
    // The order matters: changeGroup() takes the first match as the next group, and
    // updateOperations() takes the last entry as the highest.
    std::sort(m_groups.begin(), m_groups.end());
}

bool UpdateOperationQueue::init()
{
    return m_currentGroup != -1 || changeGroup();
}

// Enters the lowest group from 0 up at the start, then the next higher one; false when there is
// none. With groups 0, 20 and 30 it goes through them in that order. The signal goes out before
// the check, so listeners also hear of a group that could not be left, with false as its second
// value.
bool UpdateOperationQueue::changeGroup()
{
    if (m_currentGroup >= 0)
        emit groupCompleted(m_currentGroup, leftToRun(m_currentGroup) == 0);
    // Group 0 is exempt: it may be left with work remaining, whereas a higher group holds the
    // queue until nothing is left to run.
    if (m_currentGroup > 0 && leftToRun(m_currentGroup) != 0)
        return false;
    const auto next = std::find_if(m_groups.cbegin(), m_groups.cend(), [this](int group) {
        return m_currentGroup < 0 ? group >= 0 : group > m_currentGroup;
    });
    if (next == m_groups.cend())
        return false;
    bvLog(4) << "CHANGING GROUP" << *next;
    m_currentGroup = *next;
    return true;
}

QList<UpdateOperationPtr> UpdateOperationQueue::operations() const
{
    return m_records.made(-1);
}

QList<UpdateOperationPtr> UpdateOperationQueue::groupOperations() const
{
    return m_records.made(m_currentGroup);
}

// Later records count in both modes: whether their work is needed can't be asked before they are
// made.
int UpdateOperationQueue::count(int group, bool all) const
{
    int count = countLater(group);
    if (all)
        return count + m_records.count(group, State::Waiting) + m_records.count(group, State::Blocked);
    m_records.forEachMade(group, [&count](const UpdateOperation& operation) {
        if (operation.executionNeeded())
            ++count;
    });
    return count;
}

QSet<FileSignature> UpdateOperationQueue::inputsForGroup(int group) const
{
    return m_records.inputs(group, m_dynamicGroups.value(group));
}

QHash<FileSignature, int> UpdateOperationQueue::dynamicsGroupsReverse() const
{
    QHash<FileSignature, int> reverse;
    for (auto group = m_dynamicGroups.cbegin(); group != m_dynamicGroups.cend(); ++group) {
        // An input set for several groups keeps the group visited last, as insert() replaces the
        // earlier value.
        for (const FileSignature& input : group.value())
            reverse.insert(input, group.key());
    }
    return reverse;
}

// The earliest group wins: inputs assigned to 30 and 20, with a third unassigned, give 20. When
// none is assigned the result is -1, which callers reject by comparing it with the current group.
int UpdateOperationQueue::groupFromInput(const QSet<FileSignature>& inputs, const QHash<FileSignature, int>& reverse)
{
    if (reverse.isEmpty())
        return -1;
    int group = std::numeric_limits<int>::max();
    for (const FileSignature& input : inputs) {
        const auto found = reverse.constFind(input);
        if (found != reverse.cend())
            group = std::min(group, found.value());
    }
    return group == std::numeric_limits<int>::max() ? -1 : group;
}

namespace {

// A pack download decodes against its inputs and checks each one as it
// reaches it: what the scan vouched for does not hold the download back.
bool isAvailable(const UpdateOperation& operation, InternalUpdateApi* api, const FileSignature& input)
{
    return operation.type() == UpdateOperation::PackContent ? api->isExpectedInCache(input) : api->isInCache(input);
}

} // namespace

// Stops at the first missing input and leaves *missing untouched when it returns false. An
// operation without inputs lacks nothing.
bool UpdateOperationQueue::findMissingInput(const UpdateOperation& operation, InternalUpdateApi* api,
                                            FileSignature* missing)
{
    for (const FileSignature& input : operation.inputs()) {
        if (!isAvailable(operation, api, input)) {
            *missing = input;
            return true;
        }
    }
    return false;
}

// With allowSplit, an operation that has only some of its inputs may shrink to those. With A and B
// cached and C missing, split() gets A and B; if it keeps just these, the operation can run now,
// and a new one for C joins the current group.
bool UpdateOperationQueue::operationCanRunNow(const UpdateOperationPtr& operation, InternalUpdateApi* api,
                                              bool allowSplit)
{
    if (!allowSplit) {
        FileSignature missing;
        return !findMissingInput(*operation, api, &missing);
    }
    const auto available = [&operation, api](const FileSignature& input) {
        return isAvailable(*operation, api, input);
    };
    QSet<FileSignature> cached;
    for (const FileSignature& input : operation->inputs()) {
        if (available(input))
            cached.insert(input);
    }
    // Tested before the empty case below, so that an operation without inputs, 0 of 0, counts as
    // runnable.
    if (cached.size() == operation->inputs().size())
        return true;
    if (cached.isEmpty())
        return false;

    UpdateOperation* rest = operation->split(cached);
    if (!rest)
        return false;
    bvLog(4) << operation->toString() << "Splited";
    addOperation(UpdateOperationPtr(rest, &QObject::deleteLater), m_currentGroup);
    // The inputs are read again because split() may have changed them, and it is free to keep one
    // that is not available.
    for (const FileSignature& input : operation->inputs()) {
        if (!available(input))
            return false;
    }
    return true;
}

// Derives afresh what the groups from the current one on still lack: drops earlier generated
// operations, regroups the others by their inputs, then lets the generators cover each group's
// missing inputs. It does so only after a request, since the search can be long.
void UpdateOperationQueue::updateOperations()
{
    if (!m_inputsUpdateRequested || !init())
        return;
    if (m_currentGroup < UpdateGroupNumber::PatchResources) {
        m_inputsUpdateRequested = false;
        return;
    }

    const QHash<FileSignature, int> reverse = dynamicsGroupsReverse();
    int items = 0;
    // The keys are copied because the loop removes and moves records. Taken ones are left out, so
    // an operation already handed out keeps its place even if it was generated.
    std::vector<QueuedOperations::Key> made = m_records.keys(State::Waiting);
    const std::vector<QueuedOperations::Key> blocked = m_records.keys(State::Blocked);
    made.insert(made.end(), blocked.cbegin(), blocked.cend());
    for (const QueuedOperations::Key& key : made) {
        const UpdateOperationPtr operation = m_records.at(key.place).at(key.id).operation();
        // Generated operations are made again from the current needs.
        if (operation->automaticallyGenerated()) {
            m_records.remove(key.id, key.place);
            continue;
        }
        if (operation->executionNeeded()) {
            items += operation->inputs().size();
            const int group = groupFromInput(operation->inputs(), reverse);
            // Goes to Waiting even from Blocked, so that its inputs are looked at anew in the new
            // group.
            if (group >= m_currentGroup && group != key.place.group)
                m_records.move(key.id, key.place, {group, State::Waiting});
        }
    }
    regroupLater(reverse);
    // A Later record has exactly one input, so its count can be added to the inputs summed above.
    items += countLater(-1);

    const int highestGroup = m_groups.isEmpty() ? -1 : m_groups.last();
    BV_LOG(3, QStringLiteral("Computing resources requirement & dependencies - this could take a while... (%1 items)")
                  .arg(items));
    QElapsedTimer timer;
    timer.start();

    const QList<int> groups = m_groups;
    for (int group : groups) {
        if (group < m_currentGroup)
            continue;
        // Requests are recorded per group: one left from the previous group would end up in this
        // group's operation.
        for (const UpdateOperationGeneratorPtr& generator : qAsConst(m_generators))
            generator->reset();
        const QSet<FileSignature> inputs = inputsForGroup(group);
        int index = 1;
        for (const FileSignature& input : inputs) {
            emit progress(input.path(), index++, items);
            if (!m_api->isInCache(input))
                resolve(input, group, highestGroup);
        }
        for (const UpdateOperationGeneratorPtr& generator : qAsConst(m_generators)) {
            // All requests a generator recorded for the group become one operation, however many
            // inputs led to it.
            const UpdateOperationPtr operation = generator->createOperation();
            if (operation) {
                operation->setAutomaticallyGenerated(true);
                addOperation(operation, group);
            }
            generator->reset();
        }
    }

    BV_LOG(3, QStringLiteral("Requested files: %1  - Time %2").arg(items).arg(timer.elapsed() / 1000.0, 0, 'g', 6));
    // Cleared at the end, because addOperation() requests an update for each operation added
    // above; clearing it earlier would set off another derivation for the queue's own additions.
    m_inputsUpdateRequested = false;
    emit updated();
}

// Finds the cheapest way to obtain one missing input and records its steps with the generators;
// updateOperations() then makes the operations. Where the way holds several deltas of the same
// file, a separate patch operation is queued to apply them together.
void UpdateOperationQueue::resolve(const FileSignature& input, int group, int highestGroup)
{
    ResourcePathSearch search;
    search.producers = &m_producers;
    QList<ResourcePath*> chains = compute_paths(m_api, m_generators, QSet<FileSignature>{input}, search, nullptr, 0);
    // A search cut short is no failure: the leaves it found until then are used below.
    if (search.exhausted) {
        BV_LOG(5, QStringLiteral("Search for resource %1 %2 stopped after %3 steps")
                      .arg(input.path(), QString::fromLatin1(input.md5().toHex()))
                      .arg(ResourcePathSearch::maximumSteps));
    }
    // Reported only in the last group: before that, a later group may still bring the resource.
    if (chains.isEmpty() && m_currentGroup == highestGroup) {
        BV_LOG(5, QStringLiteral("Resource %1 %2 is missing").arg(input.path(), QString::fromLatin1(input.md5().toHex())));
    }

    if (!search.leaves.isEmpty()) {
        const ResourcePath* cheapest =
            *std::min_element(search.leaves.cbegin(), search.leaves.cend(), ressource_path_comparator);
        QHash<QString, QList<QPair<OsmeroPack::Header, IUpdateOperationWithBinaryDiff*>>> deltas;
        QList<QString> deltaPaths;
        // Walks from the leaf up through its parents, so the headers of a file's deltas are
        // collected in that order.
        for (const ResourcePath* step = cheapest; step; step = step->parent) {
            for (auto request = step->requestedOutputs.cbegin(); request != step->requestedOutputs.cend();
                 ++request) {
                const UpdateOperationGeneratorPtr& generator = request.key();
                QSet<FileSignature> outputs;
                for (const FileSignatureSized& output : request.value())
                    outputs.insert(output);
                QSet<FileSignatureSized> scratch;
                // This time the request is recorded. The costs and prerequisites it reports are
                // dropped, as the search has already weighed them and the other steps of the walk
                // cover them.
                generator->updateRequestedOuputs(outputs, scratch, false);

                auto* diff = qobject_cast<IUpdateOperationWithBinaryDiff*>(generator.data());
                if (!diff)
                    continue;
                for (const FileSignature& output : qAsConst(outputs)) {
                    const OsmeroPack::Header header = diff->diffFileForOutput(output);
                    if (!isDelta(header))
                        continue;
                    // The list keeps the paths in the order first met, which the hash does not.
                    if (!deltas.contains(output.path()))
                        deltaPaths.append(output.path());
                    deltas[output.path()].append(qMakePair(header, diff));
                }
            }
        }

        for (const QString& path : qAsConst(deltaPaths)) {
            const auto& chain = deltas[path];
            // A single delta is left to the generator's own operation. With two, say 1 to 2 and 2
            // to 3, both are only downloaded in packed form and one PatchFileOperation receives
            // both headers.
            if (chain.size() < 2)
                continue;
            QList<OsmeroPack::Header> headers;
            for (const auto& entry : chain) {
                entry.second->downloadWithoutApplyingDiff(FileSignature(entry.first.path, entry.first.packedMd5));
                headers.append(entry.first);
            }
            UpdateOperationPtr patch(new PatchFileOperation(m_api, headers));
            patch->setAutomaticallyGenerated(true);
            addOperation(patch, group);
        }
    }
    // Freed last, since the steps walked above are read through plain pointers.
    delete_paths(chains);
}

QList<UpdateOperationPtr> UpdateOperationQueue::doFindRunnableOperations(InternalUpdateApi* api, bool deriveAndSplit)
{
    if (!init())
        return QList<UpdateOperationPtr>();
    // The arrivals first: they tell which operations to make have their input.
    takeArrivals();
    if (!deriveAndSplit) {
        makeLater(m_currentGroup, api, false);
        return selectRunnable(api);
    }
    // Comes before making operations, as regrouping can bring Later records into the current
    // group.
    updateOperations();
    makeLater(m_currentGroup, api, false);
    QList<UpdateOperationPtr> runnable = selectRunnableAfterDerivation(api);
    // Nothing on its way brings what the rest lack: made in the order queued,
    // they find out.
    if (runnable.isEmpty() && makeLater(m_currentGroup, api, true))
        runnable = selectRunnableAfterDerivation(api);
    return runnable;
}

QList<UpdateOperationPtr> UpdateOperationQueue::selectRunnable(InternalUpdateApi* api)
{
    QList<UpdateOperationPtr> result;
    // The blocked operations lack an input that has not arrived: they would
    // not be runnable, so only the others are looked at, in list order.
    const QueuedOperations::Place waiting{m_currentGroup, State::Waiting};
    const QueuedOperations::Records& candidates = m_records.at(waiting);
    for (auto next = candidates.cbegin(); next != candidates.cend();) {
        const unsigned id = next->first;
        const UpdateOperationPtr operation = next->second.operation();
        // Blocking moves this record only: the next stays where it is.
        ++next;
        if (!operation->executionNeeded())
            continue;
        FileSignature missing;
        if (findMissingInput(*operation, api, &missing)) {
            // Only the first missing input is noted; once it arrives the operation is looked at
            // again and may block on another. A file that lands between the look and this move is
            // not lost: it is in m_arrived, and the next takeArrivals() finds the block.
            if (m_watchesCache)
                m_records.move(id, waiting, {m_currentGroup, State::Blocked}, missing);
            continue;
        }
        addRunnable(result, operation);
    }
    return result;
}

QList<UpdateOperationPtr> UpdateOperationQueue::selectRunnableAfterDerivation(InternalUpdateApi* api)
{
    QList<UpdateOperationPtr> result;
    // A list of its own, because a split adds records to the group during the loop. The added ones
    // are considered at the next selection.
    const QList<UpdateOperationPtr> candidates = groupOperations();
    for (const UpdateOperationPtr& operation : candidates) {
        // A split may leave it lacking something else: the next selection
        // looks again.
        m_records.move(operation->id(), {m_currentGroup, State::Blocked}, {m_currentGroup, State::Waiting});
        if (!operation->executionNeeded() || !operationCanRunNow(operation, api, true))
            continue;
        addRunnable(result, operation);
    }
    return result;
}

void UpdateOperationQueue::takeArrivals()
{
    QVector<FileSignature> arrived;
    {
        QMutexLocker lock(&m_arrivedMutex);
        // Swapped out so that the lock is held only briefly and the thread reporting a file does
        // not wait for the sorting below.
        arrived.swap(m_arrived);
    }
    for (const FileSignature& signature : qAsConst(arrived)) {
        for (const QueuedOperations::Key& key : m_records.blockedOn(signature))
            m_records.move(key.id, key.place, {key.place.group, State::Waiting});
        for (const QueuedOperations::Key& key : m_records.laterWith(signature)) {
            // Records of other groups are passed over: makeLater() looks for their inputs in the
            // cache when their group's turn comes.
            if (key.place.group == m_currentGroup)
                m_arrivedLater.push_back(key.id);
        }
    }
}

// An empty result while nothing runs means that no operation can start in any group the queue may
// enter: either all is done or what is left lacks an input.
QList<UpdateOperationPtr> UpdateOperationQueue::findRunnableOperations(InternalUpdateApi* api, bool nothingRunning)
{
    QList<UpdateOperationPtr> runnable = doFindRunnableOperations(api, false);
    if (runnable.isEmpty() && nothingRunning) {
        runnable = doFindRunnableOperations(api, true);
        if (runnable.isEmpty() && leftToRun(m_currentGroup) == 0 && changeGroup())
            return findRunnableOperations(api, true);
    }
    for (const UpdateOperationPtr& operation : qAsConst(runnable))
        m_records.move(operation->id(), {m_currentGroup, State::Waiting}, {m_currentGroup, State::Taken});
    return runnable;
}

// Both go together, since m_producers is built from the generators. Operations already made from
// them stay queued.
void UpdateOperationQueue::forgetGenerators()
{
    m_generators.clear();
    m_producers = ResourceProducers();
}

// Empties the records and goes back to before the first group; the known group numbers, the
// inputs' groups and the generators are kept.
void UpdateOperationQueue::reset()
{
    m_records.clear();
    {
        // The cache stays connected during a reset, so its signal may be adding to the list at
        // this moment.
        QMutexLocker lock(&m_arrivedMutex);
        m_arrived.clear();
    }
    m_arrivedLater.clear();
    m_laterLookedAt.clear();
    m_currentGroup = -1;
    const QSharedPointer<UpdateGroupManager> manager = m_api->updateGroups();
    if (!manager)
        return;
    for (const QSharedPointer<UpdateGroup>& group : manager->groups())
        group->setId(group->priority() + UpdateGroupNumber::DeclaredGroups);
}

} // namespace osmero
} // namespace bvo
