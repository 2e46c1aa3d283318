/*
 * These tests drive the deflate and inflate stages through chains that end in an in-memory sink.
 * Bytes enter at the head of a chain through consume, each stage hands its result to the next, and
 * finalize lets the stages deliver what they still hold. The tests call init before the first
 * push. They compare the sink's bytes and block sizes, the captured log and the stages' return
 * values with what each case expects.
 */
#include "StageProbe.h"

#include <bvo/osmero/ozp/OsmeroPackStreamCheckSizeTransformation.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamDeflate.h>
#include <bvo/osmero/ozp/OsmeroPackStreamInflate.h>

#include "LogCapture.h"

#include <QtTest>

using namespace bvo::osmero;
using Stage = QSharedPointer<AbstractOsmeroPackStream>;

namespace {

// Packs data in one go for the tests that need a finished stream. It returns an empty array when
// init, a push or finalize fails, which no finished zlib stream can be, since even empty input
// yields a header and a checksum.
QByteArray deflated(const QByteArray& data, int level, int bufferSize, QList<int>* blocks = nullptr)
{
    WriteSink collected;
    const Stage head = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(level, bufferSize), outputTo(collected)});
    if (!head->init() || !pushAll(*head, data, 65536) || !head->finalize())
        return QByteArray();
    // The block sizes are copied out because the sink that recorded them ends with this function.
    if (blocks)
        *blocks = collected.blocks;
    return collected.bytes;
}

} // namespace

class tst_OsmeroPackStreamZlib : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("blockSize");
        QTest::newRow("small, level 3, whole") << 100 << 3 << 100;
        // Level -1 is zlib's own default level.
        QTest::newRow("large, default level, 1 byte blocks") << 20000 << -1 << 1;
        // 4093 is odd, so it shares no factor with the 16384 and 1024 given to the two stages, and
        // pushes and buffers keep ending at different places.
        QTest::newRow("large, level 3, odd blocks") << 3000000 << 3 << 4093;
        QTest::newRow("empty") << 0 << 3 << 16;
    }

    // deflate -> md5 -> output, then inflate -> size check -> md5 -> output.
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, level);
        QFETCH(int, blockSize);
        const QByteArray original = sampleBytes(size, 7);

        WriteSink packed;
        auto packedMd5 = QSharedPointer<OsmeroPackStreamComputeMd5>::create();
        const Stage encoder = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(level, 16384), packedMd5,
                                     outputTo(packed)});
        QVERIFY(encoder->init());
        QVERIFY(pushAll(*encoder, original, blockSize));
        QVERIFY(encoder->finalize());
        // The digest is taken between deflate and the sink, so it has to match the packed bytes,
        // not the original ones.
        QCOMPARE(packedMd5->md5(), QCryptographicHash::hash(packed.bytes, QCryptographicHash::Md5));

        WriteSink unpacked;
        auto md5 = QSharedPointer<OsmeroPackStreamComputeMd5>::create();
        // The size check stands behind the inflate stage because it is given the plain size. The
        // same blockSize splits the packed bytes, so the inflate stage also has to resume in the
        // middle of its input.
        const Stage decoder = chain({QSharedPointer<OsmeroPackStreamInflate>::create(1024),
                                     QSharedPointer<OsmeroPackStreamCheckSizeTransformation>::create(quint32(size)),
                                     md5, outputTo(unpacked)});
        QVERIFY(decoder->init());
        QVERIFY(pushAll(*decoder, packed.bytes, blockSize));
        QVERIFY(decoder->finalize());
        QCOMPARE(unpacked.bytes, original);
        QCOMPARE(md5->md5(), QCryptographicHash::hash(original, QCryptographicHash::Md5));
    }

    void deflateFinalizeDeliversBoundedBlocks()
    {
        QList<int> blocks;
        const QByteArray original = sampleBytes(2000000, 3);
        // Level 0 stores without compressing, so slightly more than 2000000 bytes come out. In
        // blocks of at most 4096 bytes that takes at least 489 of them, well over the 100 asked
        // for below.
        const QByteArray packed = deflated(original, 0, 4096, &blocks);
        QVERIFY(!packed.isEmpty());
        QVERIFY2(blocks.size() > 100, "stored data must leave in many blocks");
        for (int block : qAsConst(blocks))
            QVERIFY2(block <= 4096, "no block may exceed the output buffer");
    }

    void inflateHandsOnBoundedBlocks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("blocks");
        // The 50 chunks of 1000 bytes must be gathered and handed on together.
        QTest::newRow("small push: one block") << 50000 << 1000 << 1;
        // A block holds whole chunks: 32 of 32760 bytes make 1048320, and a 33rd would pass 1 MiB.
        // Twenty such blocks cover 20966400 of the 20971520 bytes, and the remaining 5120 make the
        // 21st.
        QTest::newRow("20 MiB from one push: blocks of at most 1 MiB") << (20 << 20) << 32760 << 21;
        // A chunk larger than 1 MiB sets the block size itself, so 5 MiB leaves as 2, 2 and 1 MiB.
        QTest::newRow("chunk above the block: one chunk a block") << (5 << 20) << (2 << 20) << 3;
    }

    // What the thread's pool keeps is the stage's buffer: however much one
    // push inflates to, it stays at one block.
    void inflateHandsOnBoundedBlocks()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(int, blocks);
        const QByteArray original(size, 'z');
        const QByteArray packed = deflated(original, 9, 16384);
        // Makes sure that the push is tiny beside its output: for 20 MiB the packed data must stay
        // below 42943 bytes.
        QVERIFY(packed.size() < 1000 + size / 500);
        WriteSink unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamInflate>::create(chunk), outputTo(unpacked)});
        QVERIFY(head->init());
        // Everything goes in with one call and finalize is not called, so all the output must have
        // reached the sink by the time consume returns.
        QVERIFY(head->consume(packed.constData(), packed.size()));
        QCOMPARE(unpacked.blocks.size(), blocks);
        for (int block : qAsConst(unpacked.blocks))
            QVERIFY2(block <= qMax(1 << 20, chunk), qPrintable(QString::number(block)));
        QCOMPARE(unpacked.bytes, original);
    }

    void corruptDataFails()
    {
        LogCapture log;
        // The length is given explicitly: four 0xff bytes and the eight characters of " garbage".
        // Read as a zlib header, the first two bytes are 65535, which is not a multiple of 31 as
        // the format demands, hence the data error -3.
        const QByteArray corrupt("\xff\xff\xff\xff garbage", 12);
        WriteSink unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamInflate>::create(256), outputTo(unpacked)});
        QVERIFY(head->init());
        QVERIFY(!head->consume(corrupt.constData(), corrupt.size()));
        QCOMPARE(log.messages(5), QStringList{QStringLiteral("Inflate :  Error -3")});
        // The head of the chain tells why, in zlib's words.
        QVERIFY2(head->errorString().startsWith("inflating failed: Error -3 ("), qPrintable(head->errorString()));
        QVERIFY(unpacked.blocks.isEmpty());
    }

    // The inflate stage fails as soon as its output passes the announced
    // size, refuses bytes after the end of its stream and a stream cut
    // short; each row names the reason it fails for.
    void inflateBoundsItsStream_data()
    {
        QTest::addColumn<QList<QByteArray>>("pushes");
        QTest::addColumn<qint64>("announced"); // -1: none
        // When this is false the test does not call finalize, so the row's finalized value is not
        // compared.
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<bool>("finalized");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("log");

        const QByteArray text = sampleBytes(100000, 5);
        const QByteArray packed = deflated(text, 3, 16384);
        // 64 MiB of zeros shrink to a small fraction of that, so one short push can inflate to far
        // more than announced.
        const QByteArray bomb = deflated(QByteArray(64 << 20, '\0'), 9, 1 << 20);
        QTest::newRow("exact size") << QList<QByteArray>{packed} << qint64(text.size()) << true << true << true
                                    << QString();
        QTest::newRow("no size told") << QList<QByteArray>{packed} << qint64(-1) << true << true << true << QString();
        // The text has 100000 bytes, so the limit of 99999 is passed by the very last one.
        QTest::newRow("one byte more than announced")
            << QList<QByteArray>{packed} << qint64(text.size() - 1) << false << false << false
            << QStringLiteral("Inflate :  output exceeds the announced 99999 bytes");
        QTest::newRow("64 MiB bomb announcing 100 bytes")
            << QList<QByteArray>{bomb} << qint64(100) << false << false << false
            << QStringLiteral("Inflate :  output exceeds the announced 100 bytes");
        // The stream itself is complete, so ended is true although the push is refused.
        QTest::newRow("byte after the end, same push")
            << QList<QByteArray>{packed + 'x'} << qint64(-1) << false << false << true
            << QStringLiteral("Inflate :  data after the end of the stream");
        QTest::newRow("second stream in a later push")
            << QList<QByteArray>{packed, packed} << qint64(-1) << false << false << true
            << QStringLiteral("Inflate :  data after the end of the stream");
        // A push of no bytes adds no data after the end, so it is accepted.
        QTest::newRow("empty push after the end")
            << QList<QByteArray>{packed, QByteArray("")} << qint64(-1) << true << true << true << QString();
        // Half a stream is valid input as far as it goes, so consume succeeds and only finalize
        // can tell that the end never came.
        QTest::newRow("stream cut short")
            << QList<QByteArray>{packed.left(packed.size() / 2)} << qint64(-1) << true << false << false
            << QStringLiteral("Inflate :  stream truncated");
    }

    void inflateBoundsItsStream()
    {
        QFETCH(QList<QByteArray>, pushes);
        QFETCH(qint64, announced);
        QFETCH(bool, consumed);
        QFETCH(bool, finalized);
        QFETCH(bool, ended);
        QFETCH(QString, log);

        LogCapture capture;
        WriteSink unpacked;
        auto inflate = QSharedPointer<OsmeroPackStreamInflate>::create(32760);
        // For -1 no limit is set at all, which differs from announcing zero bytes.
        if (announced >= 0)
            inflate->initOutputSize(quint64(announced));
        const Stage head = chain({inflate, outputTo(unpacked)});
        QVERIFY(head->init());
        bool ok = true;
        // After a refused push the later ones are skipped, so ok tells whether all of them were
        // taken.
        for (const QByteArray& push : pushes)
            ok = ok && head->consume(push.constData(), push.size());
        QCOMPARE(ok, consumed);
        QCOMPARE(inflate->streamEnded(), ended);
        // This holds for the failing rows too: the excess must be caught before it is handed on,
        // not after.
        if (announced >= 0)
            QVERIFY2(unpacked.bytes.size() <= announced, "never more than announced reaches the output");
        if (consumed)
            QCOMPARE(head->finalize(), finalized);
        // An empty log column demands silence; otherwise exactly one message must appear, so a
        // failure may not be reported twice.
        if (log.isEmpty())
            QVERIFY2(capture.messages(5).isEmpty(), qPrintable(capture.messages(5).join('\n')));
        else
            QCOMPARE(capture.messages(5), QStringList{log});
    }

    void inflateWithoutOutputFails()
    {
        const QByteArray packed = deflated("abc", 3, 64);
        // The stage stands alone, without a next stage. Its init still succeeds, and the missing
        // output shows when consume has bytes to deliver.
        OsmeroPackStreamInflate inflate(64);
        QVERIFY(inflate.init());
        QVERIFY(!inflate.consume(packed.constData(), packed.size()));
    }

    void deflateIntoRefusingOutputFails()
    {
        WriteSink refusing;
        refusing.accept = false;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(3, 64), outputTo(refusing)});
        QVERIFY(head->init());
        // The refusal has to come back from consume itself, even for three bytes; finalize is not
        // reached.
        QVERIFY(!head->consume("abc", 3));
    }
};

QTEST_GUILESS_MAIN(tst_OsmeroPackStreamZlib)
#include "tst_OsmeroPackStreamZlib.moc"
