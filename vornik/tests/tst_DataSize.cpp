/*
 * Checks how a byte count becomes readable text: each row of text_data() gives a count, a
 * precision and the expected text, and text() compares them and makes sure the exact count can
 * still be read back.
 */
#include <vornik/DataSize.h>

#include <QtTest>

using bvo::DataSize;

class tst_DataSize : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << -1 << "0 B";
        QTest::newRow("bytes stay whole") << quint64(1023) << 3 << "1023 B";
        // 1536 / 1024 is 1.5; precision -1 shows just the decimals the value needs.
        QTest::newRow("automatic") << quint64(1536) << -1 << "1.5 KB";
        QTest::newRow("no decimals") << quint64(1536) << 0 << "2 KB";
        QTest::newRow("three decimals") << quint64(1536) << 3 << "1.500 KB";
        QTest::newRow("whole MB") << quint64(5 * 1048576) << -1 << "5 MB";
        QTest::newRow("one GiB") << quint64(1073741824) << 2 << "1.00 GB";
        // No unit above TB is used, so 3 * 1024^5 bytes show as 3 * 1024 TB. The leading quint64
        // keeps the product from overflowing an int.
        QTest::newRow("largest unit") << quint64(3) * 1024 * 1024 * 1024 * 1024 * 1024 << 0 << "3072 TB";
    }

    void text()
    {
        QFETCH(quint64, bytes);
        QFETCH(int, precision);
        QFETCH(QString, text);
        QCOMPARE(DataSize::fromBytes(bytes).toUserFriendlyString(precision), text);
        QCOMPARE(DataSize::fromBytes(bytes).bytes(), bytes);
    }
};

QTEST_GUILESS_MAIN(tst_DataSize)
#include "tst_DataSize.moc"
