#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/UpdateOperation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <functional>
#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace bvo {
namespace osmero {

// The operations of an update queue, one record each. A record sits in the
// place its group and its state give it, and moves from place to place in
// one call (`move`), which also keeps what is derived from the places: the
// records each input holds back, and the operations made later that are
// alive in each group. So what a selection asks (the waiting operations of
// a group in the order added, the next to make, those an arrived input
// frees, how many made later are alive) costs what it returns, not the
// whole queue.
class QueuedOperations
{
public:
    enum class State {
        // Queued to be made once its group has room: only its input and
        // how to make it are held.
        Later,
        // Made and waiting; a selection looks at it.
        Waiting,
        // Made and waiting, but it lacks an input that has not arrived
        // since: a selection skips it.
        Blocked,
        // Made later and taken out of the queue: it holds its place in the
        // batch until it ends.
        Taken,
    };

    struct Place
    {
        int group;
        State state;
    };

    struct Key
    {
        unsigned id;
        Place place;
    };

    using Make = std::function<UpdateOperation*(const FileSignature& input)>;

    struct Record
    {
        struct Made
        {
            // Null once taken.
            UpdateOperationPtr operation;
            // Taken, an operation made later keeps its place in the batch
            // until it ends.
            bool later = false;
        };

        // Null while later and once taken.
        const UpdateOperationPtr& operation() const;
        bool madeLater() const;

        // Later: how to make the operation; made: the operation. A record
        // never holds both, so they share their memory: there is one record
        // for each file an install adds.
        std::variant<Make, Made> content;
        // Later: the input it is made with; blocked: the input it lacks.
        FileSignature input;
    };

    // Records by id: the queue gives rising ids, so in the order added.
    using Records = std::map<unsigned, Record>;

    // `operation` waits in `group` under `id`, which it takes.
    void add(unsigned id, int group, const UpdateOperationPtr& operation);
    // `id` is kept for an operation that `make` makes from `input` later.
    void addLater(unsigned id, int group, const FileSignature& input, Make make);

    // The one change of state: moves the record `id` from `from` to `to`
    // and returns its operation (null while later and once taken). Moving
    // from later makes the operation; a made operation takes the group it
    // moves to; a blocked record lacks `lacking`; taken, a record not made
    // later is forgotten, the others keep their place until they end.
    // Moving a record leaves iterators on the other records valid.
    UpdateOperationPtr move(unsigned id, Place from, Place to, const FileSignature& lacking = FileSignature());
    // Forgets the record `id`: a generated operation dropped, or one taken
    // out that has ended.
    void remove(unsigned id, Place from);
    void clear();

    const Records& at(Place place) const;
    // The made records that wait in `group`: waiting and blocked, in the
    // order added (every group with -1).
    QList<UpdateOperationPtr> made(int group) const;
    // Calls `visit` with each made operation waiting in `group` (every
    // group with -1), in no given order.
    template<typename Visit>
    void forEachMade(int group, const Visit& visit) const;
    // The records in `state`, group by group.
    std::vector<Key> keys(State state) const;
    // Operations made later in `group` that have not ended.
    int alive(int group) const;
    // The records in `state` in `group` (every group with -1).
    int count(int group, State state) const;
    // The records blocked on `input`.
    QVector<Key> blockedOn(const FileSignature& input) const;
    // The records waiting to be made with `input`.
    QVector<Key> laterWith(const FileSignature& input) const;
    // `inputs` and those of the records waiting in `group`, made or not
    // (every group with -1).
    QSet<FileSignature> inputs(int group, QSet<FileSignature> inputs = QSet<FileSignature>()) const;

private:
    static constexpr int StateCount = 4;

    struct Group
    {
        Records records[StateCount];
        int alive = 0;
    };

    static Records& records(Group& group, State state) { return group.records[int(state)]; }
    void noteLeaving(unsigned id, Place from, const Record& record);
    void noteEntering(unsigned id, Place to, const Record& record);

    std::map<int, Group> m_groups;
    // The blocked records by the input they lack, with their group.
    QHash<FileSignature, QVector<std::pair<int, unsigned>>> m_blockedBy;
    // The ids of the records added later by the hash of their input, sorted
    // when next asked after an addition: eight bytes a record, as an install
    // adds one for each file. A record made since stays until the next
    // clear, and is skipped.
    mutable std::vector<std::pair<uint, unsigned>> m_laterByHash;
    mutable bool m_laterSorted = true;
};

template<typename Visit>
void QueuedOperations::forEachMade(int group, const Visit& visit) const
{
    for (const auto& numberAndGroup : m_groups) {
        if (group != -1 && numberAndGroup.first != group)
            continue;
        for (State state : {State::Waiting, State::Blocked}) {
            for (const auto& idAndRecord : numberAndGroup.second.records[int(state)])
                visit(*idAndRecord.second.operation());
        }
    }
}

} // namespace osmero
} // namespace bvo
