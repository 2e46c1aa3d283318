/*
 * Checks the base class of the update operations: what a new one reports, which types count as
 * downloads, how equal inputs merge, and what a run changes, emits and logs. A small subclass does
 * no real work: its doExecute() counts the call, notes the thread and returns a result fixed at
 * construction, so what else a test sees comes from the base class. Qt Test fills the tables from
 * the slots ending in _data before it calls the slot of the same name for each row. The tests at
 * the end use no operation and check a size weighting and the time frame arithmetic.
 */
#include "update/FileSignatureSized.h"
#include "update/UpdateOperation.h"

#include <bvo/osmero/utils/ThreadPool.h>

#include <LogCapture.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

class TestOperation : public UpdateOperation
{
public:
    TestOperation(Type type, bool result) : UpdateOperation(nullptr, type), m_result(result) {}

    // Atomic because the pool test raises it on a worker thread and reads it on the test thread.
    QAtomicInt runs;
    // A plain pointer is enough: the pool test reads it only after waitForDone(), when the worker
    // has finished writing.
    QThread* thread = nullptr;

protected:
    bool doExecute() override
    {
        runs.ref();
        thread = QThread::currentThread();
        return m_result;
    }

private:
    const bool m_result;
};

const QByteArray Digest = QByteArray::fromHex("00112233445566778899aabbccddeeff");

} // namespace

class tst_UpdateOperation : public QObject
{
    Q_OBJECT

private slots:
    void freshOperation();
    void downloadTypes_data();
    void downloadTypes();
    void inputsAreASet();
    void runProtocol_data();
    void runProtocol();
    void poolNeverDeletesAnOperation();
    void unitSizeWeighsDownloads();
    void timeFrame_data();
    void timeFrame();
};

void tst_UpdateOperation::freshOperation()
{
    TestOperation op(UpdateOperation::AddFile, true);
    // This is 2^32 - 1, what -1 becomes as an unsigned 32-bit number; runProtocol() sets -1 and
    // expects the same digits in the log.
    QCOMPARE(op.id(), UpdateOperation::Id(4294967295u));
    QCOMPARE(op.updateGroup(), -1);
    QVERIFY(!op.success());
    QVERIFY(!op.automaticallyGenerated());
    QVERIFY(op.timeFrame().isNull());
    QVERIFY(op.inputs().isEmpty() && op.outputs().isEmpty());
    const UpdateOperation::Progress p = op.progress();
    QVERIFY(p.totalUnits == 0 && p.currentUnits == 0 && p.totalSize == 0 && p.currentSize == 0);
    QCOMPARE(op.toString(), QStringLiteral("<unnamed operation> # "));
    // Null means that the operation was not divided; a subclass has to override split() to support
    // that.
    QVERIFY(!op.split({}));
    QVERIFY(op.executionNeeded());
}

void tst_UpdateOperation::downloadTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("download");
    QTest::newRow("add file") << int(UpdateOperation::AddFile) << false;
    QTest::newRow("patch resources") << int(UpdateOperation::PatchResources) << true;
    QTest::newRow("delete file") << int(UpdateOperation::DeleteFile) << false;
    QTest::newRow("pack content") << int(UpdateOperation::PackContent) << true;
    QTest::newRow("script") << int(UpdateOperation::Script) << false;
    QTest::newRow("back-up") << int(UpdateOperation::Backup) << false;
    QTest::newRow("patch file") << int(UpdateOperation::PatchFile) << true;
}

void tst_UpdateOperation::downloadTypes()
{
    QFETCH(int, type);
    QFETCH(bool, download);
    TestOperation op(UpdateOperation::Type(type), true);
    QCOMPARE(op.isDownloadType(), download);
}

void tst_UpdateOperation::inputsAreASet()
{
    TestOperation op(UpdateOperation::AddFile, true);
    op.addInput(FileSignature("a", Digest));
    op.addInput(FileSignature("a", Digest));
    // The size takes no part in the comparison: the sized signature with 42 bytes equals the two
    // plain ones, so three calls leave one input.
    op.addInput(FileSignatureSized("a", Digest, 42));
    QCOMPARE(op.inputs().size(), 1);
    QCOMPARE(op.inputsToString(), QStringLiteral("[a:00112233445566778899aabbccddeeff,]"));
    QCOMPARE(op.toString(), QStringLiteral("<unnamed operation> # [a:00112233445566778899aabbccddeeff,]"));
    QCOMPARE(op.outputsToString(), QString());
}

void tst_UpdateOperation::runProtocol_data()
{
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("number");
    QTest::newRow("success") << true << 7 << "7";
    QTest::newRow("failure") << false << 7 << "7";
    QTest::newRow("failure without id") << false << -1 << "4294967295";
}

void tst_UpdateOperation::runProtocol()
{
    QFETCH(bool, result);
    QFETCH(int, id);
    QFETCH(QString, number);
    TestOperation op(UpdateOperation::Script, result);
    op.setId(id);
    op.addInput(FileSignature("a", Digest));
    // Spy and log capture must exist before run(), since they record only what happens after their
    // construction.
    QSignalSpy finished(&op, &UpdateOperation::finished);
    LogCapture log;
    op.run();

    QCOMPARE(op.runs.loadAcquire(), 1);
    QCOMPARE(op.success(), result);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<UpdateOperation*>(), &op);
    QVERIFY(op.timeFrame().isComplete());

    const QString description = op.toString();
    QVERIFY(log.contains(QStringLiteral("Starting operation #%1 : %2 (1, 0)").arg(number, description), 3));
    QCOMPARE(log.count(QStringLiteral("Operation failed"), 6), result ? 0 : 1);
    const QString end = QStringLiteral("Operation #%1 : %2 Finished - took 0 seconds").arg(number, description);
    QVERIFY2(log.contains(end, 0), qPrintable(log.messages().join('\n')));
    // The closing line comes after the failure line.
    const QStringList lines = log.messages();
    // Both lines are looked up as whole list entries, so their positions give the order in which
    // they were logged.
    if (!result)
        QVERIFY(lines.indexOf(QStringLiteral("Operation failed")) < lines.indexOf(end));
}

void tst_UpdateOperation::poolNeverDeletesAnOperation()
{
    auto* op = new TestOperation(UpdateOperation::PackContent, true);
    // Becomes null when the object is destroyed, so a deletion shows up without touching freed
    // memory.
    QPointer<UpdateOperation> alive(op);
    {
        // The inner scope destroys the pool before the checks, so a deletion in its destructor
        // would be noticed too.
        ThreadPool pool;
        pool.start(op);
        pool.waitForDone();
    }
    QVERIFY2(alive, "the pool deleted the operation");
    QCOMPARE(op->runs.loadAcquire(), 1);
    // The noted thread is only compared, not dereferenced, as it may be gone together with the
    // pool.
    QVERIFY(op->thread != QThread::currentThread());
    QVERIFY(op->success());
    delete op;
}

void tst_UpdateOperation::unitSizeWeighsDownloads()
{
    // A plain sum would give 8, so 35 shows that the two amounts do not count alike; two zeros add
    // no fixed amount.
    QCOMPARE(unitSize(3, 5), quint64(35));
    QCOMPARE(unitSize(0, 0), quint64(0));
}

void tst_UpdateOperation::timeFrame_data()
{
    QTest::addColumn<qint64>("beginOffset"); // -1: no begin
    QTest::addColumn<qint64>("endOffset");   // -1: no end
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<quint32>("seconds");
    // A frame with neither end set is valid but not complete, so the two flags must be checked
    // separately.
    QTest::newRow("empty") << qint64(-1) << qint64(-1) << true << false << 0u << 0u;
    // Seconds are cut off, not rounded: 2999 ms give 2.
    QTest::newRow("2999 ms") << qint64(0) << qint64(2999) << true << true << 2999u << 2u;
    // The duration is unsigned: 0 - 1000 would wrap to 4294966296, so an invalid frame has to
    // report 0.
    QTest::newRow("end before begin") << qint64(1000) << qint64(0) << false << false << 0u << 0u;
    QTest::newRow("end without begin") << qint64(-1) << qint64(10) << false << false << 0u << 0u;
}

void tst_UpdateOperation::timeFrame()
{
    QFETCH(qint64, beginOffset);
    QFETCH(qint64, endOffset);
    QFETCH(bool, valid);
    QFETCH(bool, complete);
    QFETCH(quint32, ms);
    QFETCH(quint32, seconds);
    const QDateTime t0(QDate(2024, 5, 6), QTime(7, 8, 9));
    OperationTimeFrame frame;
    if (beginOffset >= 0)
        frame.setBegin(t0.addMSecs(beginOffset));
    if (endOffset >= 0)
        frame.setEnd(t0.addMSecs(endOffset));
    QCOMPARE(frame.isValid(), valid);
    QCOMPARE(frame.isComplete(), complete);
    QCOMPARE(frame.durationMS(), ms);
    QCOMPARE(frame.duration(), seconds);
}

QTEST_GUILESS_MAIN(tst_UpdateOperation)
#include "tst_UpdateOperation.moc"
