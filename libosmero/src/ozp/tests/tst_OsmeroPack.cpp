/*
 * Checks the small rules of the pack's data types: when two headers count as equal, how a
 * dictionary adds up the sizes of its entries, and how the name of a data file follows from that
 * of its header file.
 */
#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QtTest>

using bvo::osmero::OsmeroPack;

class tst_OsmeroPack : public QObject
{
    Q_OBJECT

private slots:
    void headersEqualByPathAndMd5_data();
    void headersEqualByPathAndMd5();
    void contentSizeAddsPackedSizesIn64Bits();
    void dataFileName_data();
    void dataFileName();
};

void tst_OsmeroPack::headersEqualByPathAndMd5_data()
{
    QTest::addColumn<QString>("otherPath");
    QTest::addColumn<QByteArray>("otherMd5");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same path and md5, other fields differ") << "a/b" << QByteArray(16, 'x') << true;
    QTest::newRow("other md5") << "a/b" << QByteArray(16, 'y') << false;
    QTest::newRow("other path") << "a/c" << QByteArray(16, 'x') << false;
}

void tst_OsmeroPack::headersEqualByPathAndMd5()
{
    QFETCH(QString, otherPath);
    QFETCH(QByteArray, otherMd5);
    QFETCH(bool, equal);

    OsmeroPack::Header a;
    a.path = "a/b";
    a.md5 = QByteArray(16, 'x');
    a.offset = 10;
    a.crc32 = 1;
    OsmeroPack::Header b;
    b.path = otherPath;
    b.md5 = otherMd5;
    // Offset and algorithms differ from those of `a` in all rows, so a comparison that included
    // them would fail the first row.
    b.offset = 99;
    b.algorithms = {OsmeroPack::ZipCompression};
    QCOMPARE(a == b, equal);
    // QList::contains relies on the same operator, so searching a list finds a header by path and
    // md5.
    QCOMPARE(QList<OsmeroPack::Header>({a}).contains(b), equal);
}

void tst_OsmeroPack::contentSizeAddsPackedSizesIn64Bits()
{
    OsmeroPack::Dictionary dictionary;
    QCOMPARE(dictionary.contentSize(), quint64(0));
    OsmeroPack::Header header;
    // The largest 32-bit value, taken twice, gives 8589934590. A 32-bit sum would wrap around to
    // 4294967294.
    header.packedSize = 4294967295u;
    dictionary.headers << header << header;
    QCOMPARE(dictionary.contentSize(), quint64(8589934590ull));
}

void tst_OsmeroPack::dataFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extension") << "1234.ozph" << "1234.ozpc";
    // The replacement covers the whole name, directories included, and not just the ending.
    QTest::newRow("twice") << "a.ozph/b.ozph" << "a.ozpc/b.ozpc";
    // The match is case-sensitive.
    QTest::newRow("other case untouched") << "1234.OZPH" << "1234.OZPH";
}

void tst_OsmeroPack::dataFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(OsmeroPack::dataFileNameFromHeaderFileName(name), expected);
}

QTEST_GUILESS_MAIN(tst_OsmeroPack)
#include "tst_OsmeroPack.moc"
