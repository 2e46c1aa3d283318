/*
 * Keeps queue records in maps by group and state, with an index of blocked records, an index of
 * those added later and a count of live operations per group. `add` and `addLater` give a record
 * its first place; `move` then carries it from place to place and `remove` drops it. Both call
 * `noteLeaving` while the record still has its old input, and `move` calls `noteEntering` once the
 * new one is set, so the blocked index and the counts follow the records. The queries treat a
 * group without an entry as empty.
 */
#include "update/QueuedOperations.h"

#include <algorithm>

namespace bvo {
namespace osmero {

const UpdateOperationPtr& QueuedOperations::Record::operation() const
{
    // A reference is returned, so a record that still holds its `Make` needs a null pointer that
    // outlives the call.
    static const UpdateOperationPtr none;
    const Made* made = std::get_if<Made>(&content);
    return made ? made->operation : none;
}

bool QueuedOperations::Record::madeLater() const
{
    const Made* made = std::get_if<Made>(&content);
    return made && made->later;
}

void QueuedOperations::add(unsigned id, int group, const UpdateOperationPtr& operation)
{
    operation->setId(int(id));
    operation->setUpdateGroup(group);
    Record record;
    // With `later` false the operation never counts in `alive`, and `move` drops its record when
    // it is taken.
    record.content = Record::Made{operation, false};
    records(m_groups[group], State::Waiting).emplace(id, std::move(record));
}

void QueuedOperations::addLater(unsigned id, int group, const FileSignature& input, Make make)
{
    Record record;
    record.content = std::move(make);
    record.input = input;
    records(m_groups[group], State::Later).emplace(id, std::move(record));
    // The index has only the hash and the id; the input stays in the record, where `laterWith`
    // compares it.
    m_laterByHash.emplace_back(qHash(input), id);
    m_laterSorted = false;
}

UpdateOperationPtr QueuedOperations::move(unsigned id, Place from, Place to, const FileSignature& lacking)
{
    const auto source = m_groups.find(from.group);
    if (source == m_groups.end())
        return UpdateOperationPtr();
    // The extracted node owns the record until it is inserted again, so `record` below stays valid
    // and nothing is copied.
    auto node = records(source->second, from.state).extract(id);
    if (node.empty())
        return UpdateOperationPtr();
    Record& record = node.mapped();
    // Must come before the input changes: a blocked record is found in `m_blockedBy` by the input
    // it lacked until now.
    noteLeaving(id, from, record);

    // The record was not `madeLater` when `noteLeaving` saw it but is when `noteEntering` does, so
    // making the operation raises the group's `alive` by one. A move from later to later only
    // changes the group and keeps the `Make`.
    if (from.state == State::Later && to.state != State::Later) {
        // The operation takes the input from here: the record keeps none.
        Record::Made made{UpdateOperationPtr(std::get<Make>(record.content)(record.input), &QObject::deleteLater),
                          true};
        made.operation->setId(int(id));
        record.content = std::move(made);
    }
    // This copy keeps the operation alive for the caller when the record's own pointer is reset
    // below.
    UpdateOperationPtr operation = record.operation();
    if (operation)
        operation->setUpdateGroup(to.group);
    if (to.state == State::Blocked)
        record.input = lacking;
    else if (to.state != State::Later)
        record.input = FileSignature();
    if (to.state == State::Taken) {
        // Only its place in the batch is kept, not the operation.
        if (!record.madeLater())
            return operation;
        std::get<Record::Made>(record.content).operation.reset();
    }
    // Needs the final input and content: it files a blocked record under `input` and counts one
    // made later, a taken one included.
    noteEntering(id, to, record);
    records(m_groups[to.group], to.state).insert(std::move(node));
    return operation;
}

void QueuedOperations::remove(unsigned id, Place from)
{
    const auto group = m_groups.find(from.group);
    if (group == m_groups.end())
        return;
    Records& source = records(group->second, from.state);
    const auto record = source.find(id);
    if (record == source.end())
        return;
    noteLeaving(id, from, record->second);
    source.erase(record);
}

void QueuedOperations::clear()
{
    m_groups.clear();
    m_blockedBy.clear();
    m_laterByHash.clear();
    m_laterSorted = true;
}

// Undoes what `noteEntering` did for the same place. Callers have already found the group, so the
// lookup by `[]` adds none.
void QueuedOperations::noteLeaving(unsigned id, Place from, const Record& record)
{
    if (from.state == State::Blocked) {
        const auto blocked = m_blockedBy.find(record.input);
        if (blocked != m_blockedBy.end()) {
            blocked->removeOne(std::make_pair(from.group, id));
            // An input that holds nothing back any more leaves no empty list behind.
            if (blocked->isEmpty())
                m_blockedBy.erase(blocked);
        }
    }
    // On a move within one group `noteEntering` adds this one back, so the count changes only
    // between groups, when an operation is made or when its record is removed.
    if (record.madeLater())
        --m_groups[from.group].alive;
}

void QueuedOperations::noteEntering(unsigned id, Place to, const Record& record)
{
    if (to.state == State::Blocked)
        m_blockedBy[record.input].append(std::make_pair(to.group, id));
    if (record.madeLater())
        ++m_groups[to.group].alive;
}

const QueuedOperations::Records& QueuedOperations::at(Place place) const
{
    // Stands in for a group without an entry, so that asking about a group does not create it.
    static const Records none;
    const auto group = m_groups.find(place.group);
    return group == m_groups.cend() ? none : group->second.records[int(place.state)];
}

QList<UpdateOperationPtr> QueuedOperations::made(int group) const
{
    using IdAndOperation = std::pair<unsigned, UpdateOperationPtr>;
    const auto byId = [](const IdAndOperation& first, const IdAndOperation& second) {
        return first.first < second.first;
    };
    std::vector<IdAndOperation> made;
    for (const auto& numberAndGroup : m_groups) {
        if (group != -1 && numberAndGroup.first != group)
            continue;
        // Each place is in order: a group's two make one list by a merge.
        const auto start = std::ptrdiff_t(made.size());
        // Offsets, not iterators, because the vector may reallocate while it is filled. With
        // waiting ids 2 and 5 and blocked id 3 in the first group, `start` is 0 and `blocked` is
        // 2, and the merge gives 2, 3, 5.
        const auto blocked = start + std::ptrdiff_t(numberAndGroup.second.records[int(State::Waiting)].size());
        for (State state : {State::Waiting, State::Blocked}) {
            for (const auto& idAndRecord : numberAndGroup.second.records[int(state)])
                made.emplace_back(idAndRecord.first, idAndRecord.second.operation());
        }
        std::inplace_merge(made.begin() + start, made.begin() + blocked, made.end(), byId);
    }
    // The merge orders ids only within a group, and the ids of different groups may interleave.
    if (group == -1)
        std::sort(made.begin(), made.end(), byId);
    QList<UpdateOperationPtr> result;
    result.reserve(int(made.size()));
    for (const auto& idAndOperation : made)
        result.append(idAndOperation.second);
    return result;
}

std::vector<QueuedOperations::Key> QueuedOperations::keys(State state) const
{
    std::vector<Key> keys;
    for (const auto& numberAndGroup : m_groups) {
        for (const auto& idAndRecord : numberAndGroup.second.records[int(state)])
            keys.push_back(Key{idAndRecord.first, Place{numberAndGroup.first, state}});
    }
    return keys;
}

QVector<QueuedOperations::Key> QueuedOperations::blockedOn(const FileSignature& input) const
{
    QVector<Key> keys;
    // `value` returns a copy, and the keys are built from it, so the caller can move these records
    // while going through the result.
    for (const auto& groupAndId : m_blockedBy.value(input))
        keys.append(Key{groupAndId.second, Place{groupAndId.first, State::Blocked}});
    return keys;
}

QVector<QueuedOperations::Key> QueuedOperations::laterWith(const FileSignature& input) const
{
    if (!m_laterSorted) {
        std::sort(m_laterByHash.begin(), m_laterByHash.end());
        m_laterSorted = true;
    }
    QVector<Key> keys;
    const uint hash = qHash(input);
    // Pairs sort by hash, then id, so a search for id 0 lands on the first entry with this hash.
    // Among (5, 9), (7, 2), (7, 4) and (9, 1), hash 7 starts at (7, 2) and stops at (9, 1).
    for (auto entry = std::lower_bound(m_laterByHash.cbegin(), m_laterByHash.cend(), std::make_pair(hash, 0u));
         entry != m_laterByHash.cend() && entry->first == hash; ++entry) {
        // Moved to another group, a record made later keeps its id.
        for (const auto& numberAndGroup : m_groups) {
            const Records& later = numberAndGroup.second.records[int(State::Later)];
            const auto record = later.find(entry->second);
            // Skips entries whose record has left the later state, and those of another input that
            // shares the hash.
            if (record != later.cend() && record->second.input == input) {
                keys.append(Key{entry->second, Place{numberAndGroup.first, State::Later}});
                break;
            }
        }
    }
    return keys;
}

int QueuedOperations::alive(int group) const
{
    const auto found = m_groups.find(group);
    return found == m_groups.cend() ? 0 : found->second.alive;
}

int QueuedOperations::count(int group, State state) const
{
    // The number -1 stands for every group here, so it can not serve as the number of a real one.
    if (group != -1)
        return int(at({group, state}).size());
    int count = 0;
    for (const auto& numberAndGroup : m_groups)
        count += int(numberAndGroup.second.records[int(state)].size());
    return count;
}

QSet<FileSignature> QueuedOperations::inputs(int group, QSet<FileSignature> inputs) const
{
    for (const auto& numberAndGroup : m_groups) {
        if (group != -1 && numberAndGroup.first != group)
            continue;
        const Group& records = numberAndGroup.second;
        // Without an operation to ask, the input held in the record is the one known. Taken
        // records add nothing, as their operation is gone.
        for (const auto& idAndRecord : records.records[int(State::Later)])
            inputs.insert(idAndRecord.second.input);
        for (State state : {State::Waiting, State::Blocked}) {
            for (const auto& idAndRecord : records.records[int(state)])
                inputs.unite(idAndRecord.second.operation()->inputs());
        }
    }
    return inputs;
}

} // namespace osmero
} // namespace bvo
