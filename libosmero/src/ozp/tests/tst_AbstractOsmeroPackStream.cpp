#include "StageProbe.h"

#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

#include <QtTest>

using namespace bvo::osmero;
using Stage = QSharedPointer<AbstractOsmeroPackStream>;

class tst_AbstractOsmeroPackStream : public QObject
{
    Q_OBJECT

private slots:
    void nullBlockReachesNoStage()
    {
        auto probe = QSharedPointer<StageProbe>::create();
        QVERIFY(probe->consume(nullptr, 12));
        QCOMPARE(probe->consumes, 0);
    }

    void forwardingWithoutOutputFails()
    {
        auto probe = QSharedPointer<StageProbe>::create();
        probe->consumeResult = 3;
        QVERIFY2(!probe->consume("abc", 3), "bytes to forward with nowhere to go");
        probe->consumeResult = 0;
        QVERIFY(probe->consume("abc", 3));
        probe->consumeResult = AbstractOsmeroPackStream::CONSUME_OK;
        QVERIFY(probe->consume("abc", 3));
        probe->consumeResult = AbstractOsmeroPackStream::CONSUME_FAIL;
        QVERIFY(!probe->consume("abc", 3));
    }

    void forwardsCountedBytes()
    {
        auto first = QSharedPointer<StageProbe>::create();
        auto second = QSharedPointer<StageProbe>::create();
        first->consumeResult = 2;
        const Stage head = chain({first, second});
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

        QCOMPARE(duringInit ? head->init() : head->finalize(), false);
        const auto calls = [duringInit](const QSharedPointer<StageProbe>& probe) {
            return duringInit ? probe->inits : probe->finalizes;
        };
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
        QVERIFY(!previous.isNull());
        head->setOutput(QSharedPointer<StageProbe>::create());
        QVERIFY2(previous.isNull(), "the replaced output stage must be released");
    }

    void emptyBlockIsNotForwardedByChecks()
    {
        auto size = QSharedPointer<OsmeroPackStreamComputeSize>::create();
        auto probe = QSharedPointer<StageProbe>::create();
        const Stage head = chain({size, probe});
        QVERIFY(head->consume("x", 0));
        QCOMPARE(probe->consumes, 0);
    }

    void outputStage()
    {
        OsmeroPackStreamOutput without(nullptr, nullptr);
        QVERIFY2(!without.init(), "an output stage without a function cannot start");

        Collected collected;
        const Stage output = collected.stage();
        QVERIFY(output->init());
        QVERIFY(output->consume("ab", 2));
        QVERIFY(output->consume("", 0));
        QCOMPARE(collected.blocks, (QList<int>{2, 0}));
        collected.accept = false;
        QVERIFY2(!output->consume("cd", 2), "a refusing write function fails the push");
        QVERIFY(output->finalize());
    }
};

QTEST_GUILESS_MAIN(tst_AbstractOsmeroPackStream)
#include "tst_AbstractOsmeroPackStream.moc"
