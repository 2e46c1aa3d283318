/*
 * These tests check a writer that takes blocks for several devices and writes them in the
 * background. Each test pushes blocks for a device, then calls flush, whose result tells whether
 * that device's blocks were written and after which the device is forgotten. Files are compared
 * with the bytes pushed, while buffers and a gated device provide failing, empty and unfinished
 * writes. A device has to outlive the writer's use of it, so the tests flush, or destroy the
 * writer, before the device goes.
 */
#include <bvo/osmero/ozp/QueuedFileWriter.h>

#include "PackTestHelpers.h"
#include "QtWarningGuard.h"

#include <QBuffer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

using bvo::osmero::QueuedFileWriter;
using namespace packtest;

namespace {
// A device whose first write waits until the test lets it go.
class GateDevice : public QIODevice
{
public:
    // Released once, when the first write has begun; the test waits on it to know that the writer
    // is held inside writeData.
    QSemaphore entered;
    // Holds the first write until the test releases it.
    QSemaphore go;
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (written.isEmpty() && !m_passed) {
            // Set before waiting, so that only the first write ever stops at the gate.
            m_passed = true;
            entered.release();
            go.acquire();
        }
        written.append(data, int(len));
        return len;
    }

private:
    bool m_passed = false;
};
} // namespace

class tst_QueuedFileWriter : public QObject
{
    Q_OBJECT

private slots:
    // Registered before the first test runs, because QSignalSpy can record only argument types
    // that the meta-type system knows.
    void initTestCase() { qRegisterMetaType<QIODevice*>(); }
    void writesEachDeviceInPushOrder();
    void producersOnSeveralThreads();
    void flushOfUnknownDevice();
    void failedWriteFailsFlushAndDropsTheRest();
    void zeroLengthBlock();
    void destroyWhilePending();
    void instanceIsOneWriter();
};

void tst_QueuedFileWriter::writesEachDeviceInPushOrder()
{
    QTemporaryDir dir;
    QFile a(dir.filePath("a")), b(dir.filePath("b"));
    QVERIFY(a.open(QIODevice::WriteOnly));
    QVERIFY(b.open(QIODevice::WriteOnly));

    QueuedFileWriter writer;
    QSignalSpy finished(&writer, &QueuedFileWriter::finished);
    QByteArray expectedA, expectedB;
    for (int i = 0; i < 500; ++i) {
        // The sizes wander between 1 and 5000 bytes: i = 135 gives 4996, and i = 136 wraps round
        // to 33.
        const QByteArray block = pseudoRandom(1 + (i * 37) % 5000, quint32(i));
        // Every third block goes to b, so 167 blocks for b are interleaved with 333 for a, and
        // each file must still keep its own order.
        QFile& file = i % 3 ? a : b;
        (i % 3 ? expectedA : expectedB).append(block);
        writer.push(block.constData(), block.size(), &file);
    }
    // The order of the flushes is free: b goes first although a has twice the blocks.
    QVERIFY2(writer.flush(&b), "flush of b");
    QVERIFY2(writer.flush(&a), "flush of a");
    a.close();
    b.close();
    QVERIFY2(readFile(a.fileName()) == expectedA, "a differs");
    QVERIFY2(readFile(b.fileName()) == expectedB, "b differs");
    // Only a lower bound is certain, since a queue may run empty several times while blocks are
    // still being pushed.
    QVERIFY2(finished.count() >= 2, "finished for each emptied queue");

    QVERIFY2(!writer.flush(&a), "a flushed device is forgotten");
    QVERIFY(a.open(QIODevice::Append));
    writer.push("more", 4, &a);
    QVERIFY2(writer.flush(&a), "a new push makes a fresh entry");
    a.close();
    QVERIFY(readFile(a.fileName()) == expectedA + "more");
}

void tst_QueuedFileWriter::producersOnSeveralThreads()
{
    QTemporaryDir dir;
    QueuedFileWriter writer;
    const int producers = 6;
    QVector<QByteArray> results(producers);
    // The values start as false, so a producer that could not open its file is reported in the
    // checks below.
    QVector<bool> flushed(producers);
    QList<QFuture<void>> futures;
    for (int p = 0; p < producers; ++p) {
        // The locals are captured by reference, which holds because all futures are awaited before
        // this function ends. Only p is copied, as the loop changes it.
        futures << QtConcurrent::run([&, p] {
            QFile file(dir.filePath(QString::number(p)));
            if (!file.open(QIODevice::WriteOnly))
                return;
            for (int i = 0; i < 200; ++i) {
                // Each producer has its own range of seeds, such as 5000 to 5199 for the last one,
                // so blocks that land in the wrong file show up.
                const QByteArray block = pseudoRandom(100 + i, quint32(p * 1000 + i));
                results[p].append(block);
                writer.push(block.constData(), block.size(), &file);
            }
            // The flush must come before the lambda ends, because file is destroyed there.
            flushed[p] = writer.flush(&file);
        });
    }
    for (QFuture<void>& future : futures)
        future.waitForFinished();
    for (int p = 0; p < producers; ++p) {
        QVERIFY2(flushed[p], qPrintable(QString("flush of producer %1").arg(p)));
        QVERIFY2(readFile(dir.filePath(QString::number(p))) == results[p],
                 qPrintable(QString("content of producer %1").arg(p)));
    }
}

void tst_QueuedFileWriter::flushOfUnknownDevice()
{
    QueuedFileWriter writer;
    QBuffer buffer;
    QVERIFY(!writer.flush(&buffer));
}

void tst_QueuedFileWriter::failedWriteFailsFlushAndDropsTheRest()
{
    QueuedFileWriter writer;
    QBuffer readOnly;
    readOnly.setData("existing");
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QtWarningGuard::expect(QRegularExpression(QStringLiteral("^QIODevice::write \\(QBuffer\\): ReadOnly device$")));
    for (int i = 0; i < 5; ++i)
        writer.push("block", 5, &readOnly);
    QVERIFY2(!writer.flush(&readOnly), "the writes failed");
    // The first flush reported the failure and removed the entry, so this one fails as it would
    // for an unknown device.
    QVERIFY2(!writer.flush(&readOnly), "the device is forgotten after its failed flush");
    QCOMPARE(readOnly.data(), QByteArray("existing"));
}

void tst_QueuedFileWriter::zeroLengthBlock()
{
    QueuedFileWriter writer;
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    writer.push("", 0, &buffer);
    // The push alone makes the device known; without it, flush would return false as in
    // flushOfUnknownDevice.
    QVERIFY2(writer.flush(&buffer), "an empty block counts as written");
    QVERIFY(buffer.data().isEmpty());
}

void tst_QueuedFileWriter::destroyWhilePending()
{
    // Declared outside the inner block so that it outlives the writer.
    GateDevice device;
    QVERIFY(device.open(QIODevice::WriteOnly));
    QByteArray pushed;
    {
        QueuedFileWriter writer;
        writer.push("first", 5, &device);
        // Waits up to ten seconds for the first write to begin, so that the next 50 blocks queue
        // up behind a blocked one.
        QVERIFY2(device.entered.tryAcquire(1, 10000), "the consumer never wrote");
        for (int i = 0; i < 50; ++i)
            writer.push("more.", 5, &device);
        // The gate opens before the writer is destroyed, since the write in progress cannot return
        // until then.
        device.go.release();
    } // must not hang, nor crash on the blocks it drops
    QVERIFY(device.written.startsWith("first"));
    // How many queued blocks still get written depends on timing, so anything from the first 5
    // bytes up to all 255 is accepted.
    QVERIFY(device.written.size() <= 5 + 50 * 5);
}

void tst_QueuedFileWriter::instanceIsOneWriter()
{
    QVERIFY(QueuedFileWriter::instance() != nullptr);
    QCOMPARE(QueuedFileWriter::instance(), QueuedFileWriter::instance());
}

QTEST_GUILESS_MAIN(tst_QueuedFileWriter)
#include "tst_QueuedFileWriter.moc"
