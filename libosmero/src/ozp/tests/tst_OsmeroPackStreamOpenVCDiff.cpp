/*
 * Checks the delta stages: an encoder turns a target into a VCDIFF delta against a dictionary, and
 * a decoder given the same dictionary restores it. The round trip adds compression around the
 * delta, and the other tests use shorter chains to force one failure each. A failure may show up
 * in consume() or only in finalize(), because the stages can hold data back, so both results must
 * be checked. The dictionary is handed over as pointer and length, and in these tests it lives
 * longer than the chain using it.
 */
#include "StageProbe.h"

#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>
#include <bvo/osmero/ozp/OsmeroPackStreamDeflate.h>
#include <bvo/osmero/ozp/OsmeroPackStreamInflate.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffDecode.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffEncode.h>

#include "LogCapture.h"

#include <QtTest>

using namespace bvo::osmero;
using Stage = QSharedPointer<AbstractOsmeroPackStream>;

namespace {

// A new version of `dictionary`: some bytes changed, some inserted.
QByteArray edited(const QByteArray& dictionary)
{
    QByteArray target = dictionary;
    for (int i = 0; i < target.size(); i += 5000)
        target[i] = 'X';
    target.insert(target.size() / 3, QByteArray("inserted text in the middle"));
    return target + QByteArray("a new tail");
}

// encode -> size -> output
QByteArray encode(const QByteArray& dictionary, const QByteArray& target, int blockSize)
{
    // Returns an empty array if a step fails; the short-circuit stops at the first failure, so
    // finalize() is not called after a refused block.
    WriteSink delta;
    const Stage head = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffEncode>::create(dictionary.constData(), dictionary.size()),
                              outputTo(delta)});
    if (!head->init() || !pushAll(*head, target, blockSize) || !head->finalize())
        return QByteArray();
    return delta.bytes;
}

} // namespace

class tst_OsmeroPackStreamOpenVCDiff : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        // The target of 2037 bytes fits into a single block of 4096.
        QTest::newRow("small, whole") << 2000 << 4096;
        QTest::newRow("medium, small blocks") << 100000 << 777;
        QTest::newRow("over the adapter's 1 MiB") << 3000000 << 65536;
    }

    // encode -> deflate -> size -> output, then
    // inflate -> decode -> md5 check -> output, as packs are made and read.
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        const QByteArray dictionary = sampleBytes(size, 11);
        const QByteArray target = edited(dictionary);

        WriteSink packed;
        auto packedSize = QSharedPointer<OsmeroPackStreamComputeSize>::create();
        // The size stage stands after deflate, so it counts the compressed bytes and not those of
        // the raw delta.
        const Stage encoder = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffEncode>::create(dictionary.constData(), dictionary.size()),
                                     QSharedPointer<OsmeroPackStreamDeflate>::create(-1, 16384), packedSize,
                                     outputTo(packed)});
        QVERIFY(encoder->init());
        QVERIFY(pushAll(*encoder, target, blockSize));
        QVERIFY(encoder->finalize());
        QCOMPARE(packedSize->size(), quint32(packed.bytes.size()));
        // For the 2000-byte row the limit is 2037 / 10 = 203 bytes.
        QVERIFY2(packed.bytes.size() < target.size() / 10, "a delta of similar files must be small");

        WriteSink unpacked;
        auto decode = QSharedPointer<OsmeroPackStreamOpenVCDiffDecode>::create(dictionary.constData(), dictionary.size());
        // The reverse of the packing order: inflate first, then apply the delta. The digest check
        // stands behind the decoder because it is the restored target that it verifies.
        const Stage decoder = chain({QSharedPointer<OsmeroPackStreamInflate>::create(16384), decode,
                                     QSharedPointer<OsmeroPackStreamCheckMd5>::create(
                                         QCryptographicHash::hash(target, QCryptographicHash::Md5)),
                                     outputTo(unpacked)});
        // The size is announced before init(), through the pointer kept under the decoder's own
        // type.
        decode->initOutputSize(quint64(target.size()));
        QVERIFY(decoder->init());
        // Blocks of 1000 bear no relation to how the data was written, so inflate and decode must
        // cope with input split anywhere.
        QVERIFY(pushAll(*decoder, packed.bytes, 1000));
        QVERIFY(decoder->finalize());
        QCOMPARE(unpacked.bytes, target);
    }

    void targetLimit_data()
    {
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact size") << 100 << true;
        // The decoder allows 10 bytes above the announced size: 90 + 10 just covers the 100-byte
        // target, while 89 + 10 = 99 does not.
        QTest::newRow("size minus 10") << 90 << true;
        QTest::newRow("size minus 11") << 89 << false;
    }

    void targetLimit()
    {
        QFETCH(int, announced);
        QFETCH(bool, accepted);
        const QByteArray dictionary = sampleBytes(1000, 2);
        const QByteArray target = sampleBytes(100, 9);
        const QByteArray delta = encode(dictionary, target, 100);
        QVERIFY(!delta.isEmpty());

        LogCapture log;
        WriteSink unpacked;
        auto decode = QSharedPointer<OsmeroPackStreamOpenVCDiffDecode>::create(dictionary.constData(), dictionary.size());
        const Stage head = chain({decode, outputTo(unpacked)});
        decode->initOutputSize(quint64(announced));
        QVERIFY(head->init());
        // finalize() runs only if the delta was consumed; either step may be the one that refuses.
        const bool decoded = head->consume(delta.constData(), delta.size()) && head->finalize();
        QCOMPARE(decoded, accepted);
        if (accepted) {
            QCOMPARE(unpacked.bytes, target);
        } else {
            QVERIFY2(log.contains(QStringLiteral("OpenVcdiff : 'decode' failed"), 5)
                         || log.contains(QStringLiteral("OpenVcdiff : 'finalize' failed"), 5),
                     qPrintable(log.messages().join(QLatin1Char('\n'))));
            // Even when it fails, the decoder must not have passed on more than its limit, here 99
            // bytes.
            QVERIFY(unpacked.bytes.size() <= announced + 10);
        }
    }

    void corruptDeltaFails()
    {
        const QByteArray dictionary = sampleBytes(1000, 2);
        LogCapture log;
        WriteSink unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffDecode>::create(dictionary.constData(), dictionary.size()),
                                  outputTo(unpacked)});
        QVERIFY(head->init());
        // The start of the data is already wrong, so this fails at once and not in finalize().
        QVERIFY(!head->consume("not a delta", 11));
        // Two messages in this order: the step that failed, then the reason. The extra parentheses
        // keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(log.messages(5), (QStringList{QStringLiteral("OpenVcdiff : 'decode' failed"),
                                               QStringLiteral("OpenVcdiff : not a VCDIFF delta: bad magic bytes")}));
    }

    void truncatedDeltaFailsAtFinalize()
    {
        const QByteArray dictionary = sampleBytes(5000, 2);
        const QByteArray delta = encode(dictionary, edited(dictionary), 5000);
        LogCapture log;
        WriteSink unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffDecode>::create(dictionary.constData(), dictionary.size()),
                                  outputTo(unpacked)});
        QVERIFY(head->init());
        // Without its last 3 bytes the delta is merely incomplete. The decoder cannot know yet
        // that nothing more will come, so consume() still succeeds.
        QVERIFY(head->consume(delta.constData(), delta.size() - 3));
        QVERIFY(!head->finalize());
        QCOMPARE(log.messages(5), (QStringList{QStringLiteral("OpenVcdiff : 'finalize' failed"),
                                               QStringLiteral("OpenVcdiff : the delta ends inside a window")}));
    }

    void encoderWithoutInputFails()
    {
        const QByteArray dictionary = sampleBytes(1000, 2);
        LogCapture log;
        WriteSink delta;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffEncode>::create(dictionary.constData(), dictionary.size()),
                                  outputTo(delta)});
        QVERIFY(head->init());
        // Encoding starts with the first consumed block, so finalize() without one is an error and
        // does not produce an empty delta.
        QVERIFY2(!head->finalize(), "an encoder that was never started cannot finish");
        QCOMPARE(log.messages(5), (QStringList{QStringLiteral("OpenVcdiff : 'finalize' failed"),
                                               QStringLiteral("OpenVcdiff : encoding was not started")}));
    }

    void encoderWithoutOutputFails()
    {
        const QByteArray dictionary = sampleBytes(1000, 2);
        // Used alone, with no following stage to take the delta. The local name hides the helper
        // function encode() in this test.
        OsmeroPackStreamOpenVCDiffEncode encode(dictionary.constData(), dictionary.size());
        QVERIFY(encode.init());
        // The encoder may accept input before it has output to deliver, so the failure is allowed
        // at either step.
        QVERIFY(!encode.consume(dictionary.constData(), 10) || !encode.finalize());
    }

    void refusingOutputFailsTheDecode()
    {
        const QByteArray dictionary = sampleBytes(5000, 2);
        const QByteArray delta = encode(dictionary, edited(dictionary), 5000);
        WriteSink refusing;
        // Makes the sink reject what it is given, as a full disk would.
        refusing.accept = false;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamOpenVCDiffDecode>::create(dictionary.constData(), dictionary.size()),
                                  outputTo(refusing)});
        QVERIFY(head->init());
        const bool pushed = head->consume(delta.constData(), delta.size());
        // A refused write must come back through the decoder as a failure, at the latest in
        // finalize().
        QVERIFY2(!pushed || !head->finalize(), "bytes the output refused must fail the chain");
    }
};

QTEST_GUILESS_MAIN(tst_OsmeroPackStreamOpenVCDiff)
#include "tst_OsmeroPackStreamOpenVCDiff.moc"
