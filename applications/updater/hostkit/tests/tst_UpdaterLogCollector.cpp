/*
 * Exercises the log collector through the process-wide logger: a test holds an Attached object,
 * logs with BV_LOG and reads the collected lines back. The collector keeps a bounded tail of the
 * newest lines and emits newLog for every message, including those whose lines are dropped later.
 * The last test reads while worker threads write.
 */
#include <bvo/updater/UpdaterLogCollector.h>
#include <bvo/updater/UpdaterLogCollectorFormatter.h>

#include <vornik/Logger.h>

#include <QtConcurrent>
#include <QtTest>

using namespace bvo::updater;

namespace {

QStringList texts(const UpdaterLogCollector& collector)
{
    QStringList result;
    for (const UpdaterLogCollector::Line& line : collector.lines())
        result.append(line.text);
    return result;
}

// Attached to the process logger for the scope of a test.
struct Attached
{
    explicit Attached(int limit) : collector(new UpdaterLogCollector(limit))
    {
        // Set before the collector is added to the logger, so that no message reaches it without
        // this formatter.
        collector->setFormatter(QSharedPointer<bvo::AbstractLogFormatter>(new UpdaterLogCollectorFormatter));
        bvo::Logger::instance().addOutput(collector);
    }
    // Also runs when a failed check leaves the test early, so a collector does not go on receiving
    // the next test's messages.
    ~Attached() { bvo::Logger::instance().removeOutput(collector); }

    QSharedPointer<UpdaterLogCollector> collector;
};

} // namespace

class tst_UpdaterLogCollector : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestLines_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("kept");
        // The collector holds limit + 1 lines: of five messages, limit 3 keeps four. A negative
        // limit acts like 0 and keeps one.
        QTest::newRow("limit 3 keeps one more") << 3 << QStringList{"B", "C", "D", "E"};
        QTest::newRow("limit 0 keeps the last") << 0 << QStringList{"E"};
        QTest::newRow("negative limit keeps the last") << -2 << QStringList{"E"};
        QTest::newRow("large limit keeps all") << 10 << QStringList{"A", "B", "C", "D", "E"};
    }

    void keepsTheNewestLines()
    {
        QFETCH(int, limit);
        Attached attached(limit);
        QVERIFY(attached.collector->lines().isEmpty());
        QSignalSpy spy(attached.collector.data(), &UpdaterLogCollector::newLog);
        for (const char* text : {"A", "B", "C", "D", "E"})
            BV_LOG(4, QString::fromLatin1(text));
        QTEST(texts(*attached.collector), "kept");
        QCOMPARE(spy.count(), 5);
        QCOMPARE(spy.last().at(0).toInt(), 4);
        QCOMPARE(spy.last().at(1).toString(), QStringLiteral("E"));
    }

    void emptyTextIsALine()
    {
        Attached attached(3);
        QSignalSpy spy(attached.collector.data(), &UpdaterLogCollector::newLog);
        BV_LOG(3, QString());
        // The expected list has one element, a null string; it is not an empty list.
        QCOMPARE(texts(*attached.collector), QStringList{QString()});
        QCOMPARE(spy.count(), 1);
    }

    void readWhileWorkersLog()
    {
        Attached attached(50);
        // Four items give four calls of the lambda, 8000 messages in all; the values are unused.
        QVector<int> workers(4, 0);
        QFuture<void> writers = QtConcurrent::map(workers, [](int) {
            for (int i = 0; i < 2000; ++i)
                BV_LOG(2, QStringLiteral("worker line %1").arg(i));
        });
        int reads = 0;
        while (!writers.isFinished()) {
            const QList<UpdaterLogCollector::Line> lines = attached.collector->lines();
            QVERIFY(lines.size() <= 51);
            ++reads;
        }
        // The final size is settled only once the workers are done.
        writers.waitForFinished();
        QCOMPARE(attached.collector->lines().size(), 51);
        // Shows that at least one read really took place while the workers were running.
        QVERIFY(reads > 0);
    }
};

QTEST_GUILESS_MAIN(tst_UpdaterLogCollector)
#include "tst_UpdaterLogCollector.moc"
