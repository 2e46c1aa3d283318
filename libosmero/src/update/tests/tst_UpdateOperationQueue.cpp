/*
 * Drives the update operation queue through deriving downloads and handing out operations, with
 * generators and operations that do no real work. An Update builds the engine root, the cache and
 * the queue around a temporary directory; a test then adds generators made from tables of offers,
 * queues operations, calls updateOperations() or findRunnableOperations(), and compares what the
 * generators were committed to with what the queue holds. File contents are computed from path and
 * version, so signatures, deltas and cached files agree without stored test data. An operation
 * queued for later fills a place in the batch from its making until ended() is called or the queue
 * is reset.
 */
#include "EngineRun.h"
#include "update/IUpdateOperationWithBinaryDiff.h"
#include "update/InternalUpdateApi.h"
#include "update/PatchFileOperation.h"
#include "update/RessourcesManager.h"
#include "update/UpdateGroup.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateGroupNumber.h"
#include "update/UpdateOperationGenerator.h"
#include "update/UpdateOperationQueue.h"

#include <bvo/osmero/Osmero.h>

#include "LogCapture.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QtConcurrent>
#include <QtTest>

using namespace bvo::osmero;

namespace {

// File "f" in version 2 holds the bytes "f v2". A path must contain no marker such as %1, because
// the second arg() would fill it.
QByteArray content(const QString& path, int version)
{
    return QStringLiteral("%1 v%2").arg(path).arg(version).toUtf8();
}

// Gives the 16 raw bytes; where a log line or text is expected, the caller has to add toHex().
QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// Version `version` of file `path`.
FileSignature sig(const QString& path, int version)
{
    // Equal arguments give equal signatures, which is what lets the tests find a file in a set
    // without keeping the first object.
    return FileSignature(path, md5(content(path, version)));
}

// The packed delta that turns version `from` of `path` into `to`; from 0: no delta.
OsmeroPack::Header delta(const QString& path, int from, int to)
{
    OsmeroPack::Header header;
    header.path = path;
    header.md5 = sig(path, to).md5();
    // Differs from the hash of the unpacked file, so the packed delta and its result are two
    // signatures under one path.
    header.packedMd5 = md5("packed " + content(path, to));
    // Without a base version the field keeps the value that a new header has.
    if (from > 0)
        header.dictionaryMd5 = sig(path, from).md5();
    header.packedSize = 10;
    header.size = 20;
    return header;
}

// What a test generator can deliver: one output, the bytes it transfers,
// what it needs first and the pack entry it comes from.
struct Offer
{
    // The search test takes the output of the first offer of the first generator as the file to
    // look for.
    FileSignature output;
    // Reported as the size of the output and also of each file in needs, so it is the cost the
    // queue sees for this step.
    quint64 size = 0;
    // Empty when the output can be delivered without any other file.
    QSet<FileSignature> needs;
    // Left at its default in offers that are not a delta.
    OsmeroPack::Header header;
};

// An operation with given inputs; it may split off what is not available.
class TestOperation : public UpdateOperation
{
public:
    TestOperation(InternalUpdateApi* api, Type type, const QSet<FileSignature>& inputs, bool splits = false)
        : UpdateOperation(api, type), m_splits(splits)
    {
        for (const FileSignature& input : inputs)
            addInput(input);
    }

    // Keeps the available inputs here and returns a new operation with the others, which the
    // caller has to own; null means that it stays whole. With inputs {a, b} and a available, this
    // one keeps {a} and the new one gets {b}. The new one is made without the split flag, so it
    // can not be divided again.
    UpdateOperation* split(const QSet<FileSignature>& available) override
    {
        if (!m_splits)
            return nullptr;
        // Has to come before the assignment below: once the inputs are reduced to the available
        // ones, the difference would be empty.
        auto* rest = new TestOperation(api(), type(), inputs() - available);
        mutableInputs() = available;
        return rest;
    }
    bool executionNeeded() const override { return m_needed; }
    // Built from the current inputs, so the text changes after a split.
    QString toString() const override { return QStringLiteral("test operation %1").arg(inputsToString()); }
    void setExecutionNeeded(bool needed) { m_needed = needed; }

protected:
    bool doExecute() override { return true; }

private:
    bool m_splits;
    bool m_needed = true;
};

// A generator over a table of offers that records what it is committed to.
class TestGenerator : public UpdateOperationGenerator, public IUpdateOperationWithBinaryDiff
{
    Q_OBJECT
    Q_INTERFACES(bvo::osmero::IUpdateOperationWithBinaryDiff)

public:
    TestGenerator(InternalUpdateApi* api, const QList<Offer>& offers) : m_api(api), m_offers(offers) {}

    // Forgets what the next operation would be made from but leaves committed alone, so a test can
    // still see all commitments after a derivation has reset the generator.
    void reset() override { m_recorded.clear(); }
    QSharedPointer<UpdateOperation> createOperation() override
    {
        // A null pointer says that there is nothing to do, so a generator without commitments adds
        // no operation to the queue.
        if (m_recorded.isEmpty())
            return QSharedPointer<UpdateOperation>();
        QSet<FileSignature> inputs;
        // Joins the needs of every recorded offer, so several commitments become one operation;
        // offers without needs give an operation without inputs, which can run at once.
        for (const Offer& offer : qAsConst(m_offers)) {
            if (m_recorded.contains(offer.output))
                inputs.unite(offer.needs);
        }
        return QSharedPointer<UpdateOperation>(new TestOperation(m_api, UpdateOperation::PackContent, inputs));
    }
    // Adds to outputs the requested files it can deliver and returns the files it needs for them.
    // With queryOnly set it leaves no trace, so the queue can compare many ways; without it the
    // same call commits the generator, and createOperation() builds on that.
    QSet<FileSignatureSized> updateRequestedOuputs(const QSet<FileSignature>& requested,
                                                  QSet<FileSignatureSized>& outputs, bool queryOnly) override
    {
        QSet<FileSignatureSized> needed;
        for (const Offer& offer : qAsConst(m_offers)) {
            if (!requested.contains(offer.output))
                continue;
            outputs.insert(FileSignatureSized(offer.output, offer.size));
            // The needed file carries the size of the offer, not a size of its own.
            for (const FileSignature& need : offer.needs)
                needed.insert(FileSignatureSized(need, offer.size));
            if (!queryOnly) {
                m_recorded.insert(offer.output);
                committed.insert(offer.output);
            }
        }
        return needed;
    }
    OsmeroPack::Header diffFileForOutput(const FileSignature& output) const override
    {
        // The first offer for the output wins; an output that is not offered gets a default
        // header, which describes no delta.
        for (const Offer& offer : m_offers) {
            if (offer.output == output)
                return offer.header;
        }
        return OsmeroPack::Header();
    }
    // Kept as a list so that a download asked for twice is counted twice; search() compares the
    // count with the length of the chain.
    void downloadWithoutApplyingDiff(const FileSignature& raw) override { rawDownloads.append(raw); }

    // Grows over the whole life of the generator, so a file committed in two derivations still
    // appears once.
    QSet<FileSignature> committed;
    QList<FileSignature> rawDownloads;

private:
    // Not owned; in Update the api is declared before the queue that keeps the generators, so it
    // outlives them.
    InternalUpdateApi* m_api;
    QList<Offer> m_offers;
    // The commitments since the last reset(), from which createOperation() gathers its inputs.
    QSet<FileSignature> m_recorded;
};

// A generator that tells what it can produce and counts the queries.
class ListingGenerator : public TestGenerator
{
public:
    ListingGenerator(InternalUpdateApi* api, const QList<Offer>& offers) : TestGenerator(api, offers)
    {
        for (const Offer& offer : offers)
            m_outputs.append(offer.output);
    }

    // Appends to the list and returns true to say that it can tell its outputs. TestGenerator does
    // not override this, so a plain one has to be asked about files instead.
    bool listOutputs(QList<FileSignature>& outputs) const override
    {
        outputs += m_outputs;
        return true;
    }
    QSet<FileSignatureSized> updateRequestedOuputs(const QSet<FileSignature>& requested,
                                                  QSet<FileSignatureSized>& outputs, bool queryOnly) override
    {
        // Counts the questions only, not the committing call, so the number shows how widely the
        // search asks.
        if (queryOnly)
            ++queries;
        return TestGenerator::updateRequestedOuputs(requested, outputs, queryOnly);
    }

    int queries = 0;

private:
    QList<FileSignature> m_outputs;
};

// One update: an engine root with its group manager, a resources cache
// holding the given file versions, the handle and the queue.
struct Update
{
    // Entry i of versions belongs to entry i of cached and must be the version its signature was
    // made from; otherwise the bytes written would not match the hash. With the defaults the cache
    // is still set up, just with no files.
    explicit Update(const QList<FileSignature>& cached = {}, const QList<int>& versions = {})
        : cache(QSharedPointer<RessourcesManager>::create(QDir(dir.path() + "/cache"))),
          api(run.api(), nullptr, cache), queue(&api)
    {
        run.resetUpdateGroups();
        const QDir project(dir.path() + "/project");
        QSet<FileSignatureSized> files;
        for (int i = 0; i < cached.size(); ++i) {
            const QByteArray bytes = content(cached.at(i).path(), versions.at(i));
            // The bytes go to the project directory first, since the lazy cache made below refers
            // to that directory and lists these files.
            writeFile(project.filePath(cached.at(i).path()), bytes);
            files.insert(FileSignatureSized(cached.at(i), quint64(bytes.size())));
        }
        cache->createLazyCache(project, files);
    }

    // The returned pointer is not owned: it stays usable because the queue keeps the shared
    // pointer, so it must not be used after the Update is gone.
    TestGenerator* addGenerator(const QList<Offer>& offers)
    {
        auto generator = QSharedPointer<TestGenerator>::create(&api, offers);
        queue.addOperationGenerator(generator);
        return generator.data();
    }

    // The order of these members matters. The constructor uses dir for the cache, then run and
    // cache for the api, then the api for the queue. Destruction goes the other way: the queue and
    // its generators go first and the directory with the files last.
    QTemporaryDir dir;
    Osmero root;
    EngineRun run{&root, false};
    QSharedPointer<RessourcesManager> cache;
    InternalUpdateApi api;
    UpdateOperationQueue queue;
};

// The shared pointer owns the new operation, so a test may keep it and look at it after the queue
// has handed it out.
UpdateOperationPtr operation(InternalUpdateApi* api, UpdateOperation::Type type,
                             const QSet<FileSignature>& inputs = {}, bool splits = false)
{
    return UpdateOperationPtr(new TestOperation(api, type, inputs, splits));
}

// Sees only what the queue still holds; an operation already handed out is no longer in
// operations().
QList<UpdateOperationPtr> patchOperations(const UpdateOperationQueue& queue)
{
    QList<UpdateOperationPtr> patches;
    for (const UpdateOperationPtr& op : queue.operations()) {
        if (op->type() == UpdateOperation::PatchFile)
            patches.append(op);
    }
    return patches;
}

} // namespace

// Test table columns store their values as QVariant, which needs these types declared; the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Offer>)
Q_DECLARE_METATYPE(QList<QList<Offer>>)
Q_DECLARE_METATYPE(QList<QSet<FileSignature>>)
Q_DECLARE_METATYPE(QList<OsmeroPack::Header>)

class tst_UpdateOperationQueue : public QObject
{
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void missingLoggedOnlyInHighestGroup_data();
    void missingLoggedOnlyInHighestGroup();
    void searchIsBounded();
    void groupsRunInAscendingOrder();
    void downloadsComeFirst();
    void lastGroupCompletesAgain();
    void noDerivationBelowGroup2000();
    void operationsFollowDynamicGroups_data();
    void operationsFollowDynamicGroups();
    void derivationRebuildsGeneratedOperations();
    void partlyCachedOperation_data();
    void partlyCachedOperation();
    void idsRiseAcrossReset();
    void patchOperationShape();
    void searchAsksOnlyWhoHoldsTheFile();
    void waitingOperationsRunOnceTheirInputsArrive();
    void laterOperationsAreMadeInBatches_data();
    void laterOperationsAreMadeInBatches();
    void laterOperationsAreMadeAsTheirInputsArrive();
    void resetForgetsLaterOperations();
    void derivationSeesLaterOperations();
};

void tst_UpdateOperationQueue::search_data()
{
    // One entry per generator, in the order in which search() adds them; the committed column uses
    // the same order.
    QTest::addColumn<QList<QList<Offer>>>("generators");
    QTest::addColumn<QList<QSet<FileSignature>>>("committed");
    QTest::addColumn<QList<OsmeroPack::Header>>("patchChain");
    // Empty means that the log is not checked, not that nothing was logged.
    QTest::addColumn<QString>("log");

    const FileSignature v1 = sig("f", 1), v2 = sig("f", 2), v3 = sig("f", 3);
    // Both can deliver v3 without further files, so the size decides: 300 beats 500 and only the
    // second is committed.
    QTest::newRow("cheapest of two offers") << QList<QList<Offer>>{{{v3, 500, {}, {}}}, {{v3, 300, {}, {}}}}
                                            << QList<QSet<FileSignature>>{{}, {v3}} << QList<OsmeroPack::Header>()
                                            << QString();
    // One delta on a base in the cache needs no separate patch operation; the operation made by
    // the generator is enough.
    QTest::newRow("delta on a cached base")
        << QList<QList<Offer>>{{{v2, 10, {v1}, delta("f", 1, 2)}}} << QList<QSet<FileSignature>>{{v2}}
        << QList<OsmeroPack::Header>() << QString();
    // v3 needs v2, which only the other generator has, and v2 needs the cached v1. Each packed
    // delta is fetched raw and one patch operation applies them, so the chain runs from the oldest
    // base upwards: 1 to 2, then 2 to 3.
    QTest::newRow("two deltas over two generators")
        << QList<QList<Offer>>{{{v3, 10, {v2}, delta("f", 2, 3)}}, {{v2, 10, {v1}, delta("f", 1, 2)}}}
        << QList<QSet<FileSignature>>{{v3}, {v2}}
        << QList<OsmeroPack::Header>{delta("f", 1, 2), delta("f", 2, 3)} << QString();
    OsmeroPack::Header againstNothing = delta("f", 2, 3);
    againstNothing.dictionaryMd5 = md5(QByteArray());
    // Both generators are still committed as in the row above; just the patch operation and the
    // raw downloads are absent.
    QTest::newRow("a delta against no data is no delta")
        << QList<QList<Offer>>{{{v3, 10, {v2}, againstNothing}}, {{v2, 10, {v1}, delta("f", 1, 2)}}}
        << QList<QSet<FileSignature>>{{v3}, {v2}} << QList<OsmeroPack::Header>() << QString();
    // The same generator may be used for two steps in a row: it is committed to v3 and v2 and
    // yields the same chain.
    QTest::newRow("one generator, two levels")
        << QList<QList<Offer>>{{{v3, 10, {v2}, delta("f", 2, 3)}, {v2, 10, {v1}, delta("f", 1, 2)}}}
        << QList<QSet<FileSignature>>{{v3, v2}}
        << QList<OsmeroPack::Header>{delta("f", 1, 2), delta("f", 2, 3)} << QString();
    const FileSignature v4 = sig("f", 4);
    // From v4 over v3 to v2 the same generator would be used three times. The search gives up
    // there, logs it and commits nothing, although v1 is in the cache.
    QTest::newRow("one generator, third level")
        << QList<QList<Offer>>{{{v4, 10, {v3}, {}}, {v3, 10, {v2}, {}}, {v2, 10, {v1}, {}}}}
        << QList<QSet<FileSignature>>{{}} << QList<OsmeroPack::Header>() << QString("infinite loop");
    const FileSignature other = sig("g", 1);
    // v4 needs g, and g needs v4 again. The search has to end on such a circle and must leave both
    // generators without a commitment.
    QTest::newRow("needs what the step above yields")
        << QList<QList<Offer>>{{{v4, 10, {other}, {}}}, {{other, 10, {v4}, {}}}}
        << QList<QSet<FileSignature>>{{}, {}} << QList<OsmeroPack::Header>() << QString();
}

// Resolves f v4 (or v3) for an operation of the only group, with f v1 cached.
void tst_UpdateOperationQueue::search()
{
    QFETCH(QList<QList<Offer>>, generators);
    QFETCH(QList<QSet<FileSignature>>, committed);
    QFETCH(QList<OsmeroPack::Header>, patchChain);
    QFETCH(QString, log);

    Update update({sig("f", 1)}, {1});
    QList<TestGenerator*> added;
    for (const QList<Offer>& offers : generators)
        added.append(update.addGenerator(offers));
    const FileSignature wanted = generators.first().first().output;
    // Group 2002 because below 2000 nothing is derived, see noDerivationBelowGroup2000().
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile, {wanted}), 2002);

    LogCapture capture;
    QSignalSpy updated(&update.queue, &UpdateOperationQueue::updated);
    update.queue.updateOperations();
    QCOMPARE(updated.count(), 1);

    for (int i = 0; i < added.size(); ++i)
        QCOMPARE(added.at(i)->committed, committed.at(i));
    const QList<UpdateOperationPtr> patches = patchOperations(update.queue);
    if (patchChain.isEmpty()) {
        QVERIFY(patches.isEmpty());
        // Without a chain no generator may be told to fetch a raw delta, or its result would never
        // be put together.
        for (const TestGenerator* generator : added)
            QVERIFY(generator->rawDownloads.isEmpty());
    } else {
        QCOMPARE(patches.size(), 1);
        const auto* patch = qobject_cast<PatchFileOperation*>(patches.first().data());
        QCOMPARE(patch->chain(), patchChain);
        QVERIFY(patch->automaticallyGenerated());
        QCOMPARE(patch->updateGroup(), 2002);
        QList<FileSignature> raw;
        // Each delta of the chain is fetched raw once, whichever generator holds it.
        for (const TestGenerator* generator : added)
            raw += generator->rawDownloads;
        QCOMPARE(raw.size(), patchChain.size());
    }
    if (!log.isEmpty())
        QVERIFY2(capture.contains(log, 6), qPrintable(capture.messages().join('\n')));
    // What a generator was committed to comes back as one generated operation.
    int generated = 0;
    for (const QSet<FileSignature>& outputs : committed)
        generated += outputs.isEmpty() ? 0 : 1;
    // The queued operation, one per committed generator and the patch, if there is one: two deltas
    // over two generators give 1 + 2 + 1 = 4.
    QCOMPARE(update.queue.count(2002), 1 + generated + patches.size());
}

void tst_UpdateOperationQueue::missingLoggedOnlyInHighestGroup_data()
{
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<bool>("logged");

    QTest::newRow("highest group") << QList<int>{2002} << true;
    // Group 3999 has no operation; that it is known to the queue is enough to keep the message
    // back.
    QTest::newRow("a higher group follows") << QList<int>{2002, 3999} << false;
}

void tst_UpdateOperationQueue::missingLoggedOnlyInHighestGroup()
{
    QFETCH(QList<int>, groups);
    QFETCH(bool, logged);

    Update update;
    for (int group : groups)
        update.queue.addGroupId(group);
    const FileSignature missing = sig("g", 1);
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile, {missing}), 2002);
    LogCapture capture;
    // No generator is added, so nothing can deliver the file and the message depends on the groups
    // alone.
    update.queue.updateOperations();
    const QString line = QStringLiteral("Resource g %1 is missing").arg(QString::fromLatin1(missing.md5().toHex()));
    QCOMPARE(capture.count(line, 5), logged ? 1 : 0);
}

// Many generators offering every version make the search explode; it stops
// and still commits a complete chain.
void tst_UpdateOperationQueue::searchIsBounded()
{
    Update update({sig("f", 0)}, {0});
    QList<Offer> offers;
    // Version n needs version n - 1, down to version 0 in the cache, so a complete chain has nine
    // steps.
    for (int version = 1; version <= 9; ++version)
        offers.append({sig("f", version), quint64(version), {sig("f", version - 1)}, {}});
    QList<TestGenerator*> generators;
    // Each of the nine steps can come from any of eight generators, which makes 8^9 = 134217728
    // ways, far more than the 10000 steps allowed.
    for (int i = 0; i < 8; ++i)
        generators.append(update.addGenerator(offers));
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile, {sig("f", 9)}), 2002);

    LogCapture capture;
    update.queue.updateOperations();
    QVERIFY2(capture.contains("stopped after 10000 steps", 5), qPrintable(capture.messages().join('\n')));
    // The steps may be spread over the generators in any way, so only the union of their
    // commitments is checked.
    QSet<FileSignature> committed;
    for (const TestGenerator* generator : generators)
        committed += generator->committed;
    for (int version = 1; version <= 9; ++version)
        QVERIFY2(committed.contains(sig("f", version)), "the chain down to the cached version is committed");
    QVERIFY(!capture.contains("is missing"));
}

void tst_UpdateOperationQueue::groupsRunInAscendingOrder()
{
    Update update;
    // Added out of order and with 1000 twice: the queue sorts the ids and keeps each one once.
    for (int group : {2002, 1000, 3999, 1000})
        update.queue.addGroupId(group);
    QCOMPARE(update.queue.groupsId(), QList<int>({1000, 2002, 3999}));

    LogCapture capture;
    // init() enters the lowest group, so 1000 becomes the current one although 2002 was added
    // first.
    QVERIFY(update.queue.init());
    QCOMPARE(update.queue.currentGroup(), 1000);
    QVERIFY(capture.contains("CHANGING GROUP 1000", 4));
}

void tst_UpdateOperationQueue::downloadsComeFirst()
{
    Update update;
    const UpdateOperation::Type types[] = {UpdateOperation::PatchResources, UpdateOperation::AddFile,
                                           UpdateOperation::PackContent, UpdateOperation::Script};
    for (UpdateOperation::Type type : types)
        update.queue.addOperation(operation(&update.api, type), 1000);

    QList<int> order;
    for (const UpdateOperationPtr& op : update.queue.findRunnableOperations(&update.api, false))
        order.append(op->type());
    // Downloads come first and in reverse order of queueing, pack content (4) before patch
    // resources (2); the others keep their order, add file (1) before script (5).
    QCOMPARE(order, QList<int>({4, 2, 1, 5}));
    // With -1 the count is not limited to one group; handing the operations out has emptied the
    // queue.
    QCOMPARE(update.queue.count(-1), 0);
}

void tst_UpdateOperationQueue::lastGroupCompletesAgain()
{
    Update update;
    const FileSignature missing = sig("g", 1);
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile), 1000);
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile, {missing}), 1001);
    QSignalSpy completed(&update.queue, &UpdateOperationQueue::groupCompleted);

    // The flag tells the queue that nothing is running. Only then may it leave a group, because
    // operations handed out earlier might still be at work.
    QCOMPARE(update.queue.findRunnableOperations(&update.api, true).size(), 1);
    // Still running: no group change.
    QVERIFY(update.queue.findRunnableOperations(&update.api, false).isEmpty());
    QCOMPARE(update.queue.currentGroup(), 1000);
    QCOMPARE(completed.count(), 0);

    // Group 1001 waits on an input nothing can give: it never completes.
    for (int i = 0; i < 2; ++i)
        QVERIFY(update.queue.findRunnableOperations(&update.api, true).isEmpty());
    // The first of the two calls finished group 1000 and moved on; the second found group 1001
    // waiting and signalled nothing more.
    QCOMPARE(update.queue.currentGroup(), 1001);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.first(), QVariantList({1000, true}));

    update.queue.reset();
    update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile), 1001);
    QCOMPARE(update.queue.findRunnableOperations(&update.api, true).size(), 1);
    // Drops the signals recorded before, so the count below covers the last group alone.
    completed.clear();
    for (int i = 0; i < 2; ++i)
        QVERIFY(update.queue.findRunnableOperations(&update.api, true).isEmpty());
    // With no group to move on to, each call that finds the last group empty and nothing running
    // signals again; a receiver has to cope with the repetition.
    QCOMPARE(completed.count(), 2);
    QCOMPARE(completed.last(), QVariantList({1001, true}));
}

void tst_UpdateOperationQueue::noDerivationBelowGroup2000()
{
    Update update;
    // The generator could deliver the input, so the lack of a commitment comes from the group
    // number and not from a missing offer.
    TestGenerator* generator = update.addGenerator({{sig("g", 1), 10, {}, {}}});
    update.queue.addOperation(operation(&update.api, UpdateOperation::Backup, {sig("g", 1)}), 1001);
    QSignalSpy updated(&update.queue, &UpdateOperationQueue::updated);
    update.queue.updateOperations();
    // The call still enters the first group; it only skips the derivation and its signal.
    QCOMPARE(update.queue.currentGroup(), 1001);
    QCOMPARE(updated.count(), 0);
    QVERIFY(generator->committed.isEmpty());
    QCOMPARE(update.queue.count(-1), 1);
}

void tst_UpdateOperationQueue::operationsFollowDynamicGroups_data()
{
    QTest::addColumn<int>("currentGroup");
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("dynamicGroups");
    QTest::addColumn<int>("expected");

    QTest::newRow("moves to its input's group") << 2002 << 2002 << QList<int>{3005} << 3005;
    // 3005 is smaller than 3010, so the operation goes there, whatever order the groups were given
    // in.
    QTest::newRow("inputs in two groups: the smaller") << 2002 << 2002 << QList<int>{3010, 3005} << 3005;
    // The queue is already at 3007. Moved back to 3005 the operation would land behind the current
    // group, so it keeps 3010.
    QTest::newRow("group already passed") << 3007 << 3010 << QList<int>{3005} << 3010;
    QTest::newRow("no derivation below 2000") << 1001 << 1001 << QList<int>{3005} << 1001;
}

void tst_UpdateOperationQueue::operationsFollowDynamicGroups()
{
    QFETCH(int, currentGroup);
    QFETCH(int, group);
    QFETCH(QList<int>, dynamicGroups);
    QFETCH(int, expected);

    Update update;
    // Only this group is known when init() runs, so the queue starts in it even where a dynamic
    // group set later is smaller.
    update.queue.addGroupId(currentGroup);
    QVERIFY(update.queue.init());
    // One input per dynamic group.
    QSet<FileSignature> inputs;
    // The index serves as the version, which gives each group an input with a different hash.
    for (int i = 0; i < dynamicGroups.size(); ++i) {
        update.queue.setGroupForInput(sig("g", i), dynamicGroups.at(i));
        inputs.insert(sig("g", i));
    }
    const UpdateOperationPtr op = operation(&update.api, UpdateOperation::AddFile, inputs);
    update.queue.addOperation(op, group);
    update.queue.updateOperations();
    QCOMPARE(op->updateGroup(), expected);
}

// A dynamic input that no operation consumes is fetched in its group; a
// second derivation replaces the generated operations that still wait.
void tst_UpdateOperationQueue::derivationRebuildsGeneratedOperations()
{
    Update update;
    const FileSignature input = sig("g", 1);
    TestGenerator* generator = update.addGenerator({{input, 10, {}, {}}});
    update.queue.addGroupId(2002);
    update.queue.setGroupForInput(input, 3005);

    for (int run = 0; run < 2; ++run) {
        // Asks for a new derivation before each pass, so that the second one does its work again
        // instead of relying on the first.
        update.queue.requestInputsUpdate();
        update.queue.updateOperations();
        const QList<UpdateOperationPtr> waiting = update.queue.operations();
        // Still one after the second pass: the operation generated before was replaced, not joined
        // by another.
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first()->updateGroup(), 3005);
        QVERIFY(waiting.first()->automaticallyGenerated());
    }
    QCOMPARE(generator->committed, QSet<FileSignature>{input});
}

void tst_UpdateOperationQueue::partlyCachedOperation_data()
{
    QTest::addColumn<bool>("splits");

    QTest::newRow("an operation that splits") << true;
    QTest::newRow("an operation that does not split") << false;
}

void tst_UpdateOperationQueue::partlyCachedOperation()
{
    QFETCH(bool, splits);

    const FileSignature a = sig("a", 1), b = sig("b", 1);
    // Only a is in the cache and no generator is added, so b stays missing for the whole test.
    Update update({a}, {1});
    const UpdateOperationPtr op = operation(&update.api, UpdateOperation::PackContent, {a, b}, splits);
    update.queue.addOperation(op, 1000);
    // While something may be running the operation is left whole, since the missing input could
    // still arrive.
    QVERIFY(update.queue.findRunnableOperations(&update.api, false).isEmpty());

    LogCapture capture;
    const QList<UpdateOperationPtr> runnable = update.queue.findRunnableOperations(&update.api, true);
    // The text is read after the split, so in that row the expected line names only the input that
    // was kept.
    QCOMPARE(capture.contains(op->toString() + " Splited", 4), splits);
    if (splits) {
        // The original operation is handed out with what is there; the new one waits in the same
        // group with the rest and does not count as generated, so a derivation will not treat it
        // as its own.
        QCOMPARE(runnable, QList<UpdateOperationPtr>{op});
        QCOMPARE(op->inputs(), QSet<FileSignature>{a});
        const QList<UpdateOperationPtr> waiting = update.queue.operations();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first()->inputs(), QSet<FileSignature>{b});
        QCOMPARE(waiting.first()->updateGroup(), 1000);
        QVERIFY(!waiting.first()->automaticallyGenerated());
    } else {
        // An operation that can not be divided stays in the queue with both inputs, even with
        // nothing running.
        QVERIFY(runnable.isEmpty());
        QCOMPARE(update.queue.operations(), QList<UpdateOperationPtr>{op});
        QCOMPARE(op->inputs().size(), 2);
    }
}

void tst_UpdateOperationQueue::idsRiseAcrossReset()
{
    Update update;
    const QSharedPointer<UpdateGroupManager> groups = update.api.updateGroups();
    const QSharedPointer<UpdateGroup> ten = groups->addGroup(10, "ten");
    const QSharedPointer<UpdateGroup> minusFive = groups->addGroup(-5, "minus five");

    const UpdateOperationPtr first = operation(&update.api, UpdateOperation::AddFile);
    const UpdateOperationPtr second = operation(&update.api, UpdateOperation::AddFile);
    update.queue.addOperation(first, 1000);
    update.queue.addOperation(second, 1000);
    QVERIFY(update.queue.init());
    // Clears the operations and the current group but not the id counter: the third operation gets
    // 3, so an id from before the reset is not given out again.
    update.queue.reset();
    QCOMPARE(update.queue.currentGroup(), -1);
    QCOMPARE(update.queue.count(-1), 0);
    const UpdateOperationPtr third = operation(&update.api, UpdateOperation::AddFile);
    update.queue.addOperation(third, 1000);

    QCOMPARE(first->id(), 1u);
    QCOMPARE(second->id(), 2u);
    QCOMPARE(third->id(), 3u);
    // The number is an offset to 3000: 10 gives 3010 and -5 gives 2995, so a negative number sorts
    // before the others.
    QCOMPARE(ten->id(), 3010);
    QCOMPARE(minusFive->id(), 2995);
    QCOMPARE(groups->fromId(3010), ten);
}

void tst_UpdateOperationQueue::patchOperationShape()
{
    const QList<OsmeroPack::Header> chain{delta("f", 1, 2), delta("f", 2, 3)};
    Update update;
    PatchFileOperation patch(&update.api, chain);
    QCOMPARE(patch.type(), UpdateOperation::PatchFile);
    QVERIFY(patch.isDownloadType());
    // The base version and both packed deltas are inputs. The version in between, f v2, is neither
    // input nor output, as it exists only while the chain is applied.
    QCOMPARE(patch.inputs(), QSet<FileSignature>({sig("f", 1), FileSignature("f", chain.at(0).packedMd5),
                                                   FileSignature("f", chain.at(1).packedMd5)}));
    QCOMPARE(patch.outputs(), QSet<FileSignature>{sig("f", 3)});
    QCOMPARE(patch.progress().totalUnits, 40u);
    QVERIFY(patch.toString().startsWith("Appy diffs to f ["));
    QVERIFY(patch.toString().contains(" => [f:" + sig("f", 3).md5().toHex() + ",]"));
}

// Many packs, many files: each file costs a query to the packs that hold
// it (and to those that can not tell), not to every pack.
void tst_UpdateOperationQueue::searchAsksOnlyWhoHoldsTheFile()
{
    Update update;
    QList<ListingGenerator*> listing;
    for (int g = 0; g < 20; ++g) {
        QList<Offer> offers;
        for (int f = 0; f < 5; ++f)
            offers.append({sig(QStringLiteral("p%1/f%2").arg(g).arg(f), 1), 10, {}, {}});
        // Twenty generators with five files each; the pack number in the path keeps every file
        // with a single holder.
        auto generator = QSharedPointer<ListingGenerator>::create(&update.api, offers);
        update.queue.addOperationGenerator(generator);
        listing.append(generator.data());
        for (const Offer& offer : qAsConst(offers))
            update.queue.addOperation(operation(&update.api, UpdateOperation::AddFile, {offer.output}), 2002);
    }
    // Has no offers and can not list its outputs, so the search can not leave it out beforehand;
    // it must still end up without a commitment.
    TestGenerator* unlisted = update.addGenerator({});

    update.queue.updateOperations();
    for (const ListingGenerator* generator : qAsConst(listing)) {
        // One query for each of its own five files; asking every generator about every file would
        // give 100.
        QCOMPARE(generator->queries, 5);
        QCOMPARE(generator->committed.size(), 5);
    }
    QVERIFY(unlisted->committed.isEmpty());
    // One pack operation per generator joins the group.
    QCOMPARE(update.queue.count(2002), 100 + 20);
}

// An operation that waited for an input is handed out once the input is in
// the cache, also when it lands there from another thread, and the order
// of the handed-out operations stays: downloads first, in reverse.
void tst_UpdateOperationQueue::waitingOperationsRunOnceTheirInputsArrive()
{
    Update update;
    // A second cache for the files that arrive during the test; an id of 0 would mean that it
    // could not be made.
    const unsigned short cache = update.cache->createCache(bvo::VersionNumber("2"));
    QVERIFY(cache != 0);
    const QList<QPair<UpdateOperation::Type, QString>> shapes{{UpdateOperation::AddFile, "a"},
                                                              {UpdateOperation::PackContent, "b"},
                                                              {UpdateOperation::AddFile, "c"},
                                                              {UpdateOperation::PackContent, "d"}};
    QList<UpdateOperationPtr> ops;
    for (const auto& shape : shapes) {
        ops.append(operation(&update.api, shape.first, {sig(shape.second, 1)}));
        update.queue.addOperation(ops.last(), 1000);
    }
    // Needs no input, so it is runnable at once; the call after the first finds nothing, because
    // an operation is handed out a single time.
    const UpdateOperationPtr free = operation(&update.api, UpdateOperation::AddFile);
    update.queue.addOperation(free, 1000);
    QCOMPARE(update.queue.findRunnableOperations(&update.api, false), QList<UpdateOperationPtr>{free});
    QVERIFY(update.queue.findRunnableOperations(&update.api, false).isEmpty());

    // The file is written before update() is told about it. Waiting for result() keeps the
    // captured references valid and ensures that the arrival is complete before the queue is asked
    // again. A failed QVERIFY in here leaves only the lambda, not the test.
    const auto arrive = [&](const QString& path) {
        QVERIFY(writeFile(update.cache->filePath(cache, path), content(path, 1)));
        QVERIFY(QtConcurrent::run([&] { return update.cache->update(sig(path, 1), cache); }).result());
    };
    arrive("c");
    QCOMPARE(update.queue.findRunnableOperations(&update.api, false), QList<UpdateOperationPtr>{ops.at(2)});
    for (const char* path : {"d", "b", "a"})
        arrive(path);
    // The two downloads come in reverse order of queueing, d before b, and then a, the remaining
    // add file operation.
    QCOMPARE(update.queue.findRunnableOperations(&update.api, false),
             QList<UpdateOperationPtr>({ops.at(3), ops.at(1), ops.at(0)}));
    QCOMPARE(update.queue.count(-1), 0);
}

void tst_UpdateOperationQueue::laterOperationsAreMadeInBatches_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("batch");

    // At most three are alive at a time, so ten files need at least four rounds.
    QTest::newRow("10 files, batches of 3") << 10 << 3;
    QTest::newRow("10 files, one batch") << 10 << 10;
    QTest::newRow("7 files, one at a time") << 7 << 1;
    QTest::newRow("5 files, a batch larger than them") << 5 << 1000;
}

// Each operation queued for later is made once, in the order queued, with
// at most a batch alive, waiting or taken out until it ends, and keeps its
// place among the others.
void tst_UpdateOperationQueue::laterOperationsAreMadeInBatches()
{
    QFETCH(int, files);
    QFETCH(int, batch);
    QList<FileSignature> inputs;
    QList<int> versions;
    for (int i = 0; i < files; ++i) {
        inputs.append(sig(QStringLiteral("f%1").arg(i), 1));
        versions.append(1);
    }
    Update update(inputs, versions);
    // Set before anything is queued, so the limit holds from the first operation made.
    update.queue.setBatch(batch);
    QList<int> madeBatches;
    connect(&update.queue, &UpdateOperationQueue::made, this,
            [&madeBatches](int group, const QList<UpdateOperationPtr>& made) {
                QCOMPARE(group, UpdateGroupNumber::Files);
                madeBatches.append(made.size());
            });

    const UpdateOperationPtr before = operation(&update.api, UpdateOperation::Script);
    update.queue.addOperation(before, UpdateGroupNumber::Files);
    int makes = 0;
    for (const FileSignature& input : qAsConst(inputs)) {
        // The queue gets the input and a function; the function runs only when the operation is
        // made, and the queue then owns the result.
        update.queue.addOperationLater(
            input, [&update, &makes](const FileSignature& input) {
                ++makes;
                return new TestOperation(&update.api, UpdateOperation::AddFile, {input});
            },
            UpdateGroupNumber::Files);
    }
    // Queued after all files, so its id must be above theirs although none of them is made yet.
    const UpdateOperationPtr after = operation(&update.api, UpdateOperation::Script);
    update.queue.addOperation(after, UpdateGroupNumber::Files);
    // Operations not made yet are counted like the others: the files and the two scripts.
    QCOMPARE(update.queue.count(-1), files + 2);
    QCOMPARE(makes, 0);

    QList<FileSignature> added;
    for (int call = 0; update.queue.count(-1) > 0; ++call) {
        // Ends the test when the queue gets stuck; even with one file per round, seven files fit
        // into the limit of ten.
        QVERIFY2(call < files + 3, "the queue must drain");
        const QList<UpdateOperationPtr> runnable = update.queue.findRunnableOperations(&update.api, true);
        int madeHere = 0;
        for (const UpdateOperationPtr& op : runnable) {
            if (op->type() != UpdateOperation::AddFile)
                continue;
            // Ids given at the time of making would be larger than that of the script queued last,
            // so the place has to be set aside when a file is queued.
            QVERIFY2(op->id() > before->id() && op->id() < after->id(), "made in the place it was queued");
            added += op->inputs().values();
            ++madeHere;
        }
        QVERIFY2(madeHere <= batch, "at most a batch is alive");
        // Taken out, not ended: no more is made, whatever waits.
        const int makesBefore = makes;
        for (const UpdateOperationPtr& op : update.queue.findRunnableOperations(&update.api, true))
            QVERIFY(op->type() != UpdateOperation::AddFile);
        QCOMPARE(makes, makesBefore);
        // Frees the places in the batch; without it the queue would make no further operation and
        // never drain.
        for (const UpdateOperationPtr& op : runnable)
            update.queue.ended(*op);
    }
    // Compares lists, so this covers the order as well as a file made twice or left out.
    QCOMPARE(added, inputs);
    QCOMPARE(makes, files);
    int made = 0;
    for (int size : qAsConst(madeBatches)) {
        QVERIFY(size <= batch);
        made += size;
    }
    QCOMPARE(made, files);
}

// Downloads land in any order: an operation queued for later is made once
// its input arrives, before those queued ahead of it that still wait for
// theirs, so that the batch is not held by files on their way while others
// lie in the cache. With nothing on its way, the rest are made in the order
// queued, and find out what they lack.
void tst_UpdateOperationQueue::laterOperationsAreMadeAsTheirInputsArrive()
{
    Update update;
    const unsigned short cache = update.cache->createCache(bvo::VersionNumber("2"));
    QVERIFY(cache != 0);
    update.queue.setBatch(2);
    QStringList made;
    for (const char* path : {"a", "b", "c", "d"}) {
        update.queue.addOperationLater(
            sig(path, 1), [&update, &made](const FileSignature& input) {
                made.append(input.path());
                return new TestOperation(&update.api, UpdateOperation::AddFile, {input});
            },
            UpdateGroupNumber::Files);
    }
    const auto arrive = [&](const QString& path) {
        QVERIFY(writeFile(update.cache->filePath(cache, path), content(path, 1)));
        QVERIFY(update.cache->update(sig(path, 1), cache));
    };
    // Keeps the operations alive after they are handed out, so that the test can end them later,
    // one by one.
    QList<UpdateOperationPtr> taken;
    // The paths of what is handed out now.
    const auto runnable = [&update, &taken](bool nothingRunning) {
        QStringList paths;
        for (const UpdateOperationPtr& op : update.queue.findRunnableOperations(&update.api, nothingRunning)) {
            // Each operation here has exactly one input, so begin() is valid and names its file.
            paths += op->inputs().begin()->path();
            taken += op;
        }
        return paths;
    };
    // Nothing has arrived and something may be running, so the queue makes none rather than
    // filling the batch with operations that would wait.
    QCOMPARE(runnable(false), QStringList());
    QCOMPARE(made, QStringList());

    arrive("d");
    QCOMPARE(runnable(false), QStringList{"d"});
    arrive("b");
    arrive("a");
    // d is not ended, so one of the two places is left. It goes to b, which arrived before a
    // although a was queued first.
    QCOMPARE(runnable(false), QStringList{"b"});
    // Two taken out and not ended: the batch is full.
    QCOMPARE(runnable(false), QStringList());
    QCOMPARE(made, QStringList({"d", "b"}));

    update.queue.ended(*taken.takeFirst());
    // Ending d frees one place, and a, already in the cache, takes it.
    QCOMPARE(runnable(false), QStringList{"a"});
    for (const UpdateOperationPtr& op : qAsConst(taken))
        update.queue.ended(*op);
    // With nothing running, c is made although its file is missing. It can not be handed out, so
    // the list is empty while made grows, and c is the one operation still counted below.
    QCOMPARE(runnable(true), QStringList());
    QCOMPARE(made, QStringList({"d", "b", "a", "c"}));
    QCOMPARE(update.queue.count(-1), 1);
}

// An interrupted run's queue is reset: what was not made is never made,
// and the next run queues and makes each file once.
void tst_UpdateOperationQueue::resetForgetsLaterOperations()
{
    Update update({sig("a", 1), sig("b", 1), sig("c", 1)}, {1, 1, 1});
    // With a batch of one, an operation that is not ended blocks the next, so each step can be
    // followed singly.
    update.queue.setBatch(1);
    QStringList made;
    const auto queueAll = [&] {
        for (const char* path : {"a", "b", "c"}) {
            const FileSignature input = sig(path, 1);
            update.queue.addOperationLater(
                input, [&update, &made](const FileSignature& input) {
                    made.append(input.path());
                    return new TestOperation(&update.api, UpdateOperation::AddFile, {input});
                },
                UpdateGroupNumber::Files);
        }
    };
    queueAll();
    QCOMPARE(update.queue.findRunnableOperations(&update.api, true).size(), 1);
    // The operation for a was handed out and is not ended. The reset has to free its place too, or
    // the second run could make nothing with a batch of one.
    update.queue.reset();
    QCOMPARE(update.queue.count(-1), 0);
    QCOMPARE(update.queue.countLater(-1), 0);
    QVERIFY(update.queue.waitingInputs().isEmpty());

    queueAll();
    while (update.queue.count(-1) > 0) {
        const QList<UpdateOperationPtr> runnable = update.queue.findRunnableOperations(&update.api, true);
        QCOMPARE(runnable.size(), 1);
        update.queue.ended(*runnable.first());
    }
    // The first run made only a. The second made all three in order, and the functions left from
    // the first run for b and c were not called.
    QCOMPARE(made, QStringList({"a", "a", "b", "c"}));
}

// The downloads are derived from what waits to be made too, without making
// it, and it follows the group its input is given.
void tst_UpdateOperationQueue::derivationSeesLaterOperations()
{
    Update update;
    const QList<FileSignature> inputs{sig("x", 1), sig("y", 1), sig("z", 1)};
    QList<Offer> offers;
    for (const FileSignature& input : inputs)
        offers.append({input, 10, {}, {}});
    TestGenerator* generator = update.addGenerator(offers);
    update.queue.setBatch(1);
    int makes = 0;
    for (const FileSignature& input : inputs) {
        update.queue.addOperationLater(
            input, [&update, &makes](const FileSignature& input) {
                ++makes;
                return new TestOperation(&update.api, UpdateOperation::AddFile, {input});
            },
            UpdateGroupNumber::Files);
    }
    // Set after z was queued: the derivation has to move an operation that does not exist yet to
    // the group of its input.
    update.queue.setGroupForInput(sig("z", 1), 3005);
    QVERIFY(update.queue.init());
    update.queue.requestInputsUpdate();
    update.queue.updateOperations();

    QCOMPARE(makes, 0);
    // All three files are committed, though the batch would allow only one operation at a time:
    // the limit is on making, not on looking for downloads.
    QCOMPARE(generator->committed, QSet<FileSignature>(inputs.cbegin(), inputs.cend()));
    // x and y stay in their group and z has moved to 3005; all three still count as waiting
    // inputs.
    QCOMPARE(update.queue.countLater(UpdateGroupNumber::Files), 2);
    QCOMPARE(update.queue.countLater(3005), 1);
    QCOMPARE(update.queue.waitingInputs(), QSet<FileSignature>(inputs.cbegin(), inputs.cend()));
}

// The moc include has to stay in this source: it defines the meta object of TestGenerator, which
// lives in an unnamed namespace and can not be named from elsewhere.
QTEST_GUILESS_MAIN(tst_UpdateOperationQueue)
#include "tst_UpdateOperationQueue.moc"
