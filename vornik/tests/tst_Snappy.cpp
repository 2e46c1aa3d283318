#include <vornik/Snappy.h>

#include <QRandomGenerator>
#include <QtTest>

class tst_Snappy : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QByteArray random(100000, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& c : random)
            c = char(generator.bounded(256));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("{\"format\":\"2.0\",\"versions\":[]}");
        QTest::newRow("repetitive") << QByteArray(1 << 20, 'a');
        QTest::newRow("random") << random;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QByteArray packed;
        QVERIFY(snappy::compress(data, packed));
        QByteArray unpacked("stale");
        QVERIFY(snappy::uncompress(packed, unpacked));
        QCOMPARE(unpacked, data);
    }

    void badInputFailsCleanly_data()
    {
        QTest::addColumn<QByteArray>("input");
        QByteArray good;
        snappy::compress(QByteArray(1000, 'z') + "tail", good);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not snappy") << QByteArray("plain JSON text, not compressed");
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("bad varint") << QByteArray(10, '\xff');
        // Announces 2 GiB - 1 in five bytes: refused before allocating.
        QTest::newRow("huge length") << QByteArray::fromHex("ffffffff07") + QByteArray("\x00", 1);
        // Announces 10 MB with a 6-byte body no real block could expand.
        QTest::newRow("implausible length") << QByteArray::fromHex("80ade204") + QByteArray::fromHex("00aa");
    }

    void badInputFailsCleanly()
    {
        QFETCH(QByteArray, input);
        QByteArray output("stale");
        QVERIFY(!snappy::uncompress(input, output));
        QVERIFY(output.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Snappy)
#include "tst_Snappy.moc"
