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

QByteArray deflated(const QByteArray& data, int level, int bufferSize, QList<int>* blocks = nullptr)
{
    Collected collected;
    const Stage head = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(level, bufferSize), collected.stage()});
    if (!head->init() || !pushAll(*head, data, 65536) || !head->finalize())
        return QByteArray();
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
        QTest::newRow("large, default level, 1 byte blocks") << 20000 << -1 << 1;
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

        Collected packed;
        auto packedMd5 = QSharedPointer<OsmeroPackStreamComputeMd5>::create();
        const Stage encoder = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(level, 16384), packedMd5,
                                     packed.stage()});
        QVERIFY(encoder->init());
        QVERIFY(pushAll(*encoder, original, blockSize));
        QVERIFY(encoder->finalize());
        QCOMPARE(packedMd5->md5(), QCryptographicHash::hash(packed.bytes, QCryptographicHash::Md5));

        Collected unpacked;
        auto md5 = QSharedPointer<OsmeroPackStreamComputeMd5>::create();
        const Stage decoder = chain({QSharedPointer<OsmeroPackStreamInflate>::create(1024),
                                     QSharedPointer<OsmeroPackStreamCheckSizeTransformation>::create(quint32(size)),
                                     md5, unpacked.stage()});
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
        const QByteArray packed = deflated(original, 0, 4096, &blocks);
        QVERIFY(!packed.isEmpty());
        QVERIFY2(blocks.size() > 100, "stored data must leave in many blocks");
        for (int block : qAsConst(blocks))
            QVERIFY2(block <= 4096, "no block may exceed the output buffer");
    }

    void inflateHandsOnOneBlockPerPush()
    {
        const QByteArray original(50000, 'z');
        const QByteArray packed = deflated(original, 9, 16384);
        QVERIFY(packed.size() < 1000);
        Collected unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamInflate>::create(1000), unpacked.stage()});
        QVERIFY(head->init());
        QVERIFY(head->consume(packed.constData(), packed.size()));
        QCOMPARE(unpacked.blocks, QList<int>{50000});
        QCOMPARE(unpacked.bytes, original);
    }

    void corruptDataFails()
    {
        LogCapture log;
        const QByteArray corrupt("\xff\xff\xff\xff garbage", 12);
        Collected unpacked;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamInflate>::create(256), unpacked.stage()});
        QVERIFY(head->init());
        QVERIFY(!head->consume(corrupt.constData(), corrupt.size()));
        QCOMPARE(log.messages(5), QStringList{QStringLiteral("Inflate :  Error -3")});
        QVERIFY(unpacked.blocks.isEmpty());
    }

    void truncatedStreamIsCaughtByTheCheckAfter()
    {
        const QByteArray original = sampleBytes(100000, 5);
        const QByteArray packed = deflated(original, 3, 16384);
        const QByteArray cut = packed.left(packed.size() / 2);
        LogCapture log;
        auto inflate = QSharedPointer<OsmeroPackStreamInflate>::create(4096);
        auto probe = QSharedPointer<StageProbe>::create();
        const Stage head = chain({inflate, probe});
        QVERIFY(head->init());
        QVERIFY(head->consume(cut.constData(), cut.size()));
        QVERIFY2(head->finalize(), "inflate does not require the stream's end");
        QVERIFY(probe->seen.size() < original.size());
        QVERIFY(original.startsWith(probe->seen));

        Collected unpacked;
        const Stage checked = chain({QSharedPointer<OsmeroPackStreamInflate>::create(4096),
                                     QSharedPointer<OsmeroPackStreamCheckSizeTransformation>::create(quint32(original.size())),
                                     unpacked.stage()});
        QVERIFY(checked->init());
        QVERIFY(checked->consume(cut.constData(), cut.size()));
        QVERIFY(!checked->finalize());
        QVERIFY(log.contains(QStringLiteral("Size unexpected"), 5));
    }

    void inflateWithoutOutputFails()
    {
        const QByteArray packed = deflated("abc", 3, 64);
        OsmeroPackStreamInflate inflate(64);
        QVERIFY(inflate.init());
        QVERIFY(!inflate.consume(packed.constData(), packed.size()));
    }

    void deflateIntoRefusingOutputFails()
    {
        Collected refusing;
        refusing.accept = false;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamDeflate>::create(3, 64), refusing.stage()});
        QVERIFY(head->init());
        QVERIFY(!head->consume("abc", 3));
    }
};

QTEST_GUILESS_MAIN(tst_OsmeroPackStreamZlib)
#include "tst_OsmeroPackStreamZlib.moc"
