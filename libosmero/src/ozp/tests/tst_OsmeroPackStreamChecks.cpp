/*
 * Runs the checking and computing stages of a pack stream, each linked in front of a collecting
 * output. A chain is driven through its head in a fixed order: init(), then consume() for each
 * block, then finalize(). The stages pass the bytes on unchanged while they accumulate a size,
 * checksum or digest, and a check gives its verdict only in finalize(). By then the output already
 * has the data, so a caller must not rely on the bytes before finalize() has succeeded.
 */
#include "StageProbe.h"

#include <bvo/osmero/ozp/OsmeroPackStreamCheckCrc32.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckSizeTransformation.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeCrc32.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>

#include "LogCapture.h"

#include <QtTest>

using namespace bvo::osmero;
using Stage = QSharedPointer<AbstractOsmeroPackStream>;

class tst_OsmeroPackStreamChecks : public QObject
{
    Q_OBJECT

private slots:
    void sizeCheck_data()
    {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<int>("seen");
        QTest::newRow("2 + 3 bytes") << QList<QByteArray>{"ab", "cde"} << true << 5;
        QTest::newRow("6 bytes") << QList<QByteArray>{"abcdef"} << false << 6;
        // No consume() call is made at all; 0 bytes differ from the expected 5, so an empty stream
        // fails as well.
        QTest::newRow("nothing") << QList<QByteArray>{} << false << 0;
    }

    void sizeCheck()
    {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(bool, passes);
        QFETCH(int, seen);
        LogCapture log;
        // Declared before the chain, so it outlives the output stage that writes to it.
        WriteSink collected;
        // Kept under its own type because size() is read from it later, while the chain is handled
        // through the abstract type.
        auto check = QSharedPointer<OsmeroPackStreamCheckSizeTransformation>::create(5);
        const Stage head = chain({check, outputTo(collected)});
        QVERIFY(head->init());
        for (const QByteArray& block : blocks)
            QVERIFY(head->consume(block.constData(), block.size()));
        QCOMPARE(head->finalize(), passes);
        QCOMPARE(check->size(), quint32(seen));
        QCOMPARE(collected.bytes, blocks.isEmpty() ? QByteArray() : blocks.join());
        // The comparison is logged at level 1 whether it passes or not; only a mismatch adds the
        // level 5 message.
        QVERIFY(log.contains(QStringLiteral("Checking Size: Stream=%1 - Expected=5").arg(seen), 1));
        QCOMPARE(log.count(QStringLiteral("Size unexpected"), 5), passes ? 0 : 1);
    }

    void crcCheck_data()
    {
        QTest::addColumn<quint32>("expected");
        QTest::addColumn<bool>("passes");
        // 0xCBF43926 is the standard CRC-32 check value for the text "123456789".
        QTest::newRow("matching") << 0xCBF43926u << true;
        QTest::newRow("different") << 0x1u << false;
    }

    void crcCheck()
    {
        QFETCH(quint32, expected);
        QFETCH(bool, passes);
        LogCapture log;
        WriteSink collected;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamCheckCrc32>::create(expected), outputTo(collected)});
        QVERIFY(head->init());
        // Blocks of 4 do not divide the 9 bytes evenly, so the checksum has to carry over from
        // block to block.
        QVERIFY(pushAll(*head, "123456789", 4));
        QCOMPARE(head->finalize(), passes);
        QCOMPARE(collected.bytes, QByteArray("123456789"));
        if (!passes) {
            // Both values are printed as eight hexadecimal digits, so 0x1 appears as 00000001.
            QCOMPARE(log.messages(5),
                     QStringList{QStringLiteral("Checking Crc32: Stream=cbf43926 - Expected=00000001 : FAILED")});
        }
    }

    void md5Check_data()
    {
        const QByteArray raw = QCryptographicHash::hash("payload", QCryptographicHash::Md5);
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("passes");
        QTest::newRow("raw digest") << raw << true;
        // The check compares the 16 raw bytes; the same digest as 32 characters of text is a
        // mismatch.
        QTest::newRow("hexadecimal text") << raw.toHex() << false;
        QTest::newRow("other digest") << QCryptographicHash::hash("other", QCryptographicHash::Md5) << false;
    }

    void md5Check()
    {
        QFETCH(QByteArray, expected);
        QFETCH(bool, passes);
        LogCapture log;
        WriteSink collected;
        const Stage head = chain({QSharedPointer<OsmeroPackStreamCheckMd5>::create(expected), outputTo(collected)});
        QVERIFY(head->init());
        // "pay" and "load" together must give the digest of "payload".
        QVERIFY(head->consume("pay", 3));
        QVERIFY(head->consume("load", 4));
        QCOMPARE(head->finalize(), passes);
        if (!passes) {
            const QString computed = QString::fromLatin1(QCryptographicHash::hash("payload", QCryptographicHash::Md5).toHex());
            // The expected value is converted to hexadecimal for the log, so in the row that
            // passes text it is encoded a second time, to 64 characters.
            QCOMPARE(log.messages(5), QStringList{QStringLiteral("Checking MD5: Stream=%1 - Expected=%2 : FAILED")
                                                      .arg(computed, QString::fromLatin1(expected.toHex()))});
        }
    }

    void computingStages()
    {
        auto size = QSharedPointer<OsmeroPackStreamComputeSize>::create();
        auto crc = QSharedPointer<OsmeroPackStreamComputeCrc32>::create();
        auto md5 = QSharedPointer<OsmeroPackStreamComputeMd5>::create();
        WriteSink collected;
        // All three stages see the same 9 bytes, since each hands its input on untouched. Their
        // results are read after finalize().
        const Stage head = chain({size, crc, md5, outputTo(collected)});
        QVERIFY(head->init());
        QVERIFY(pushAll(*head, "123456789", 2));
        QVERIFY(head->finalize());
        QCOMPARE(size->size(), quint32(9));
        QCOMPARE(crc->crc(), 0xCBF43926u);
        QCOMPARE(md5->md5(), QCryptographicHash::hash("123456789", QCryptographicHash::Md5));
        QCOMPARE(collected.bytes, QByteArray("123456789"));
    }
};

QTEST_GUILESS_MAIN(tst_OsmeroPackStreamChecks)
#include "tst_OsmeroPackStreamChecks.moc"
