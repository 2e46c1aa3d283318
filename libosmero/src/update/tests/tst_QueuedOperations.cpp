/*
 * Checks the bookkeeping that files update operations under places, each a group and a state, and
 * moves them from one to another. A fixture sets up three operations in two groups. Each table row
 * is a list of steps replayed through move() and remove(), after which describe() turns the whole
 * bookkeeping into one string to compare. Two further tests look at the order and inputs of a
 * group, and at who keeps a taken operation alive.
 */
#include "update/QueuedOperations.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

using State = QueuedOperations::State;
using Place = QueuedOperations::Place;

// The least an operation can be: it carries the inputs it is given and reports success without
// doing anything. Nothing here runs it; the tests need its id, its group and its inputs.
class InputOperation : public UpdateOperation
{
public:
    explicit InputOperation(const QSet<FileSignature>& inputs) : UpdateOperation(nullptr, AddFile)
    {
        for (const FileSignature& input : inputs)
            addInput(input);
    }

    QString toString() const override { return QStringLiteral("input operation"); }

protected:
    bool doExecute() override { return true; }
};

// What blocked operations wait for. No operation here has it among its inputs, so blocking must go
// by the signature handed to move(), not by what the operation itself needs.
const FileSignature lacking("lacking", QByteArray(16, 'x'));

// A signature of its own for each small id: input(1) is the path "f1" with sixteen bytes 'b',
// input(2) is "f2" with sixteen bytes 'c'.
FileSignature input(unsigned id)
{
    return FileSignature(QStringLiteral("f%1").arg(id), QByteArray(16, char('a' + id)));
}

// One step of a row: a move, or with `remove` the end of what was taken.
struct Step
{
    unsigned id;
    Place from;
    Place to;
    // When set, `to` is not looked at, and the rows leave it as {}.
    bool remove = false;
};

// The digit in each name is the group, not the id of an operation.
const Place later1{1, State::Later}, waiting1{1, State::Waiting}, blocked1{1, State::Blocked},
    taken1{1, State::Taken}, later2{2, State::Later}, waiting2{2, State::Waiting};

// Group 1: operation 1 waiting, operation 2 to be made later; group 2:
// operation 3 waiting.
struct Fixture
{
    Fixture()
    {
        records.add(1, 1, UpdateOperationPtr(new InputOperation({input(1)})));
        // The maker captures `this`, so a Fixture has to stay where it was built: the maker in a
        // copy would go on counting in the first one's `makes`.
        records.addLater(2, 1, input(2), [this](const FileSignature& input) {
            ++makes;
            return new InputOperation({input});
        });
        records.add(3, 2, UpdateOperationPtr(new InputOperation({input(3)})));
    }

    // Each group's places, the operations made later alive in it, and what
    // waits for the lacking input.
    QString describe() const
    {
        static const QList<QPair<State, QString>> states{
            {State::Later, "later"}, {State::Waiting, "waiting"}, {State::Blocked, "blocked"}, {State::Taken, "taken"}};
        QStringList groups;
        for (int group : {1, 2}) {
            QStringList places;
            for (const auto& state : states) {
                QStringList ids;
                for (const auto& idAndRecord : records.at({group, state.first}))
                    ids.append(QString::number(idAndRecord.first));
                // A state that holds nothing is left out of the string, so group 2 starts as "2:
                // waiting 3; alive 0".
                if (!ids.isEmpty())
                    places.append(state.second + " " + ids.join(','));
            }
            places.append(QStringLiteral("alive %1").arg(records.alive(group)));
            groups.append(QStringLiteral("%1: ").arg(group) + places.join("; "));
        }
        // Written as id@group, so that a record filed under the wrong group shows: operation 3
        // blocked in group 2 gives "3@2".
        QStringList blocked;
        for (const QueuedOperations::Key& key : records.blockedOn(lacking))
            blocked.append(QStringLiteral("%1@%2").arg(key.id).arg(key.place.group));
        return groups.join(" | ") + " | lacking: " + blocked.join(',');
    }

    QueuedOperations records;
    int makes = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class tst_QueuedOperations : public QObject
{
    Q_OBJECT

private slots:
    void move_data();
    void move();
    void madeInTheOrderAdded();
    void takenHoldsNoOperation();
};

void tst_QueuedOperations::move_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("makes");

    QTest::newRow("nothing moved") << QList<Step>{}
                                   << "1: later 2; waiting 1; alive 0 | 2: waiting 3; alive 0 | lacking: " << 0;
    // Leaving Later runs the maker, so `makes` and `alive` both become 1. Operation 1, handed over
    // ready made, does not count as alive.
    QTest::newRow("made from later") << QList<Step>{{2, later1, waiting1}}
                                     << "1: waiting 1,2; alive 1 | 2: waiting 3; alive 0 | lacking: " << 1;
    QTest::newRow("blocked on an input")
        << QList<Step>{{1, waiting1, blocked1}, {3, waiting2, {2, State::Blocked}}}
        << "1: later 2; blocked 1; alive 0 | 2: blocked 3; alive 0 | lacking: 1@1,3@2" << 0;
    QTest::newRow("blocked, then freed") << QList<Step>{{1, waiting1, blocked1}, {1, blocked1, waiting1}}
                                         << "1: later 2; waiting 1; alive 0 | 2: waiting 3; alive 0 | lacking: "
                                         << 0;
    QTest::newRow("blocked, then moved to another group")
        << QList<Step>{{1, waiting1, blocked1}, {1, blocked1, waiting2}}
        << "1: later 2; alive 0 | 2: waiting 1,3; alive 0 | lacking: " << 0;
    // From Later to Later nothing is made: only the group changes.
    QTest::newRow("later, moved to another group")
        << QList<Step>{{2, later1, later2}} << "1: waiting 1; alive 0 | 2: later 2; waiting 3; alive 0 | lacking: "
        << 0;
    QTest::newRow("made later, moved: alive where it waits")
        << QList<Step>{{2, later1, waiting1}, {2, waiting1, waiting2}}
        << "1: waiting 1; alive 0 | 2: waiting 2,3; alive 1 | lacking: " << 1;
    // Operation 1 came ready made, so taking it ends its record and no "taken 1" appears. The next
    // row shows the other case, where operation 2 stays listed until it is removed.
    QTest::newRow("taken, not made later: forgotten")
        << QList<Step>{{1, waiting1, taken1}} << "1: later 2; alive 0 | 2: waiting 3; alive 0 | lacking: " << 0;
    QTest::newRow("taken, made later: alive until it ends")
        << QList<Step>{{2, later1, waiting1}, {2, waiting1, blocked1}, {2, blocked1, waiting1}, {2, waiting1, taken1}}
        << "1: waiting 1; taken 2; alive 1 | 2: waiting 3; alive 0 | lacking: " << 1;
    // Removing it from Taken is what brings `alive` back to 0; `makes` stays 1, since it counts
    // what was ever made.
    QTest::newRow("made later, ended")
        << QList<Step>{{2, later1, waiting1}, {2, waiting1, taken1}, {2, taken1, {}, true}}
        << "1: waiting 1; alive 0 | 2: waiting 3; alive 0 | lacking: " << 1;
    QTest::newRow("blocked, dropped") << QList<Step>{{1, waiting1, blocked1}, {1, blocked1, {}, true}}
                                      << "1: later 2; alive 0 | 2: waiting 3; alive 0 | lacking: " << 0;
    // No step names the place its operation is in: 3 waits in group 2, 1 is not blocked, 2 is
    // still Later in group 1, and 9 does not exist. The fixture must come out as it went in.
    QTest::newRow("from a place it is not in: nothing")
        << QList<Step>{{3, waiting1, taken1}, {1, blocked1, waiting2}, {2, later2, waiting2}, {9, waiting1, taken1}}
        << "1: later 2; waiting 1; alive 0 | 2: waiting 3; alive 0 | lacking: " << 0;
}

// Each change of state is one move, and what derives from the places
// follows it: the made operation's id and group, what waits for an input,
// how many made later are alive.
void tst_QueuedOperations::move()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, expected);
    QFETCH(int, makes);

    Fixture fixture;
    for (const Step& step : steps) {
        if (step.remove)
            fixture.records.remove(step.id, step.from);
        else
            fixture.records.move(step.id, step.from, step.to,
                                 step.to.state == State::Blocked ? lacking : FileSignature());
    }
    QCOMPARE(fixture.describe(), expected);
    QCOMPARE(fixture.makes, makes);
    for (int group : {1, 2}) {
        // Only these two states can be dereferenced: in Later the operation is not made yet, and
        // in Taken the queue no longer holds it.
        for (State state : {State::Waiting, State::Blocked}) {
            for (const auto& idAndRecord : fixture.records.at({group, state})) {
                const UpdateOperation& operation = *idAndRecord.second.operation();
                QCOMPARE(operation.id(), idAndRecord.first);
                QCOMPARE(operation.updateGroup(), group);
            }
        }
    }
}

void tst_QueuedOperations::madeInTheOrderAdded()
{
    Fixture fixture;
    QueuedOperations& records = fixture.records;
    // The moves below spread group 1 over two states, with 1 and 4 blocked and 2 waiting, and make
    // 2 after 1 and 4 existed. A list gathered state by state would read 1, 4, 2 or 2, 1, 4.
    records.add(4, 1, UpdateOperationPtr(new InputOperation({input(4)})));
    records.move(1, waiting1, blocked1, lacking);
    records.move(2, later1, waiting1);
    records.move(4, waiting1, blocked1, lacking);
    const auto ids = [](const QList<UpdateOperationPtr>& operations) {
        QList<unsigned> ids;
        for (const UpdateOperationPtr& operation : operations)
            ids.append(operation->id());
        return ids;
    };
    QCOMPARE(ids(records.made(1)), QList<unsigned>({1, 2, 4}));
    QCOMPARE(ids(records.made(-1)), QList<unsigned>({1, 2, 3, 4}));
    QCOMPARE(records.inputs(1), QSet<FileSignature>({input(1), input(2), input(4)}));
    // Operation 5 has no inputs and adds nothing. Operation 6 is not made, yet the input it was
    // announced with counts already.
    records.add(5, 2, UpdateOperationPtr(new InputOperation({})));
    records.addLater(6, 2, input(6), [](const FileSignature& input) { return new InputOperation({input}); });
    QCOMPARE(records.inputs(2), QSet<FileSignature>({input(3), input(6)}));
}

// What is taken out and made later counts in its batch, but the queue does
// not keep its operation alive.
void tst_QueuedOperations::takenHoldsNoOperation()
{
    Fixture fixture;
    // The shared pointer that move() returns goes at the end of this statement. With only a weak
    // one kept, the queue alone holds the operation.
    QWeakPointer<UpdateOperation> made = fixture.records.move(2, later1, waiting1).toWeakRef();
    QVERIFY(!made.isNull());
    fixture.records.move(2, waiting1, taken1);
    QVERIFY2(made.isNull(), "the taken operation is held by whoever took it, not by the queue");
    // The count goes by the record, not by the object: it stays 1 though the operation is gone,
    // until remove() ends it.
    QCOMPARE(fixture.records.alive(1), 1);
    QCOMPARE(fixture.records.count(1, State::Taken), 1);
}

QTEST_GUILESS_MAIN(tst_QueuedOperations)
#include "tst_QueuedOperations.moc"
