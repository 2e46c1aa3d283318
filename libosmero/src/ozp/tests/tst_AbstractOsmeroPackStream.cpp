/*
 * Pins down what a pack stream stage promises its callers and its neighbours. Probes stand in for
 * real stages: they count the calls that get through to them and answer as a test tells them, so a
 * test can tell a call refused by the base class from one that the stage itself failed. Covered
 * are the order of init, consume and finalize, how the result of doConsume decides what the next
 * stage receives, how a failure stops a chain, and who keeps the next stage alive.
 */
#include "StageProbe.h"

#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

#include "LogCapture.h"

#include <QtTest>

using namespace bvo::osmero;
using Stage = QSharedPointer<AbstractOsmeroPackStream>;

class tst_AbstractOsmeroPackStream : public QObject
{
    Q_OBJECT

private slots:
    // A call out of order is refused with a warning and reaches no stage.
    void refusesCallsOutOfOrder_data()
    {
        QTest::addColumn<QStringList>("calls"); // the last one is refused
        QTest::addColumn<QString>("log");
        QTest::newRow("consume before init") << QStringList{"consume"} << "Pack stream: consume refused before init";
        QTest::newRow("finalize before init") << QStringList{"finalize"} << "Pack stream: finalize refused before init";
        QTest::newRow("init twice") << QStringList{"init", "init"} << "Pack stream: init refused after init";
        // "fail" stands for a consume call that the probe answers with CONSUME_FAIL; it puts the
        // stage into the failed state that the following call must meet.
        QTest::newRow("consume after a failure")
            << QStringList{"init", "fail", "consume"} << "Pack stream: consume refused after a failure";
        QTest::newRow("finalize after a failure")
            << QStringList{"init", "fail", "finalize"} << "Pack stream: finalize refused after a failure";
        QTest::newRow("consume after finalize")
            << QStringList{"init", "finalize", "consume"} << "Pack stream: consume refused after finalize";
        QTest::newRow("finalize twice")
            << QStringList{"init", "finalize", "finalize"} << "Pack stream: finalize refused after finalize";
    }

    void refusesCallsOutOfOrder()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, log);
        auto probe = QSharedPointer<StageProbe>::create();
        LogCapture capture;
        bool last = true;
        for (const QString& call : calls) {
            if (call == QLatin1String("init")) {
                last = probe->init();
            } else if (call == QLatin1String("finalize")) {
                last = probe->finalize();
            } else {
                // "consume" and "fail" make the same call and differ in the probe's answer. The
                // answer 0 forwards nothing, so the probe needs no output stage.
                probe->consumeResult = call == QLatin1String("fail") ? AbstractOsmeroPackStream::CONSUME_FAIL : 0;
                last = probe->consume("abc", 3);
            }
        }
        QVERIFY(!last);
        // Comparing with a one-element list also shows that the accepted calls before the refused
        // one log nothing at this level.
        QCOMPARE(capture.messages(4), QStringList{log});
        // Two init calls still count as one, because the second is refused before it reaches
        // doInit.
        QCOMPARE(probe->inits, int(calls.count("init") > 0));
        // In this table a finalize can succeed just in second place, directly after init; as the
        // first call or after a failure it must not reach the probe.
        QCOMPARE(probe->finalizes, int(calls.size() > 1 && calls.at(1) == QLatin1String("finalize")));
        // Each plain "consume" in the table is a refused one, so "fail" alone gets through to
        // doConsume.
        QCOMPARE(probe->consumes, int(calls.contains("fail")));
    }

    void nullBlockReachesNoStage()
    {
        auto probe = QSharedPointer<StageProbe>::create();
        // The probe was not initialised, yet the call succeeds: a null block is accepted where
        // "abc" would be refused as out of order.
        QVERIFY(probe->consume(nullptr, 12));
        QCOMPARE(probe->consumes, 0);
    }

    void forwardingWithoutOutputFails()
    {
        const auto consumeWith = [](int result) {
            auto probe = QSharedPointer<StageProbe>::create();
            probe->consumeResult = result;
            return probe->init() && probe->consume("abc", 3);
        };
        // A positive result is a number of bytes to pass on, which fails without a next stage.
        // Neither 0 nor CONSUME_OK asks for forwarding, so both succeed.
        QVERIFY2(!consumeWith(3), "bytes to forward with nowhere to go");
        QVERIFY(consumeWith(0));
        QVERIFY(consumeWith(AbstractOsmeroPackStream::CONSUME_OK));
        QVERIFY(!consumeWith(AbstractOsmeroPackStream::CONSUME_FAIL));
    }

    void forwardsCountedBytes()
    {
        auto first = QSharedPointer<StageProbe>::create();
        auto second = QSharedPointer<StageProbe>::create();
        // The probe points `out` at its input and returns 2, so the first two of the four bytes go
        // on and "cd" is dropped.
        first->consumeResult = 2;
        const Stage head = chain({first, second});
        QVERIFY(head->init());
        QVERIFY(head->consume("abcd", 4));
        QCOMPARE(second->seen, QByteArray("ab"));
    }

    void firstFailingStageStopsInitAndFinalize_data()
    {
        QTest::addColumn<bool>("duringInit");
        QTest::newRow("init") << true;
        QTest::newRow("finalize") << false;
    }

    void firstFailingStageStopsInitAndFinalize()
    {
        QFETCH(bool, duringInit);
        QList<QSharedPointer<StageProbe>> probes;
        for (int i = 0; i < 3; ++i)
            probes << QSharedPointer<StageProbe>::create();
        (duringInit ? probes[1]->initResult : probes[1]->finalizeResult) = false;
        const Stage head = chain({probes[0], probes[1], probes[2]});
        // finalize is refused before init, so this case first needs an init that succeeds in all
        // three stages.
        if (!duringInit)
            QVERIFY(head->init());

        QCOMPARE(duringInit ? head->init() : head->finalize(), false);
        const auto calls = [duringInit](const QSharedPointer<StageProbe>& probe) {
            return duringInit ? probe->inits : probe->finalizes;
        };
        // Calls run from head to tail: the stage before the failing one and the failing one itself
        // are called once.
        QCOMPARE(calls(probes[0]), 1);
        QCOMPARE(calls(probes[1]), 1);
        QVERIFY2(calls(probes[2]) == 0, "a stage after the failing one must not be reached");
    }

    void settingOutputReleasesThePrevious()
    {
        auto head = QSharedPointer<StageProbe>::create();
        QWeakPointer<StageProbe> previous;
        {
            auto first = QSharedPointer<StageProbe>::create();
            previous = first;
            head->setOutput(first);
        }
        // `first` has gone out of scope, so the head's own reference is what keeps the stage alive
        // here.
        QVERIFY(!previous.isNull());
        head->setOutput(QSharedPointer<StageProbe>::create());
        QVERIFY2(previous.isNull(), "the replaced output stage must be released");
    }

    void emptyBlockIsNotForwardedByChecks()
    {
        auto size = QSharedPointer<OsmeroPackStreamComputeSize>::create();
        auto probe = QSharedPointer<StageProbe>::create();
        const Stage head = chain({size, probe});
        QVERIFY(head->init());
        // The pointer is valid and the length is 0, unlike the null block above. The size stage
        // accepts the block but does not pass it on.
        QVERIFY(head->consume("x", 0));
        QCOMPARE(probe->consumes, 0);
    }

    void outputStage()
    {
        OsmeroPackStreamOutput without(nullptr, nullptr);
        QVERIFY2(!without.init(), "an output stage without a function cannot start");

        WriteSink collected;
        const Stage output = outputTo(collected);
        QVERIFY(output->init());
        QVERIFY(output->consume("ab", 2));
        // The output stage does hand an empty block to the write function, which is why a 0
        // follows the 2 in the list.
        QVERIFY(output->consume("", 0));
        QCOMPARE(collected.blocks, (QList<int>{2, 0}));
        collected.accept = false;
        QVERIFY2(!output->consume("cd", 2), "a refusing write function fails the push");
        // doFinalize of this stage returns true, so the false comes from the base class, which
        // refuses to finalize after a failed consume.
        QVERIFY2(!output->finalize(), "a failed stage is abandoned");
    }
};

QTEST_GUILESS_MAIN(tst_AbstractOsmeroPackStream)
#include "tst_AbstractOsmeroPackStream.moc"
