/*
 * Checks DictionaryCache against a generated file that does not fit in its slots. initTestCase
 * writes the file once and keeps the same bytes in m_bytes, which the copy tests compare with.
 * Each test opens its own cache, so no cached block carries over from one row to the next.
 */
#include "DictionaryCache.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Larger than the cache (32 MiB), its last block partial.
constexpr qint64 kFileSize = (40 << 20) + 123;
// Has to equal kBlockSize in DictionaryCache.cpp, or the rows below miss the block boundaries they
// are meant to hit.
constexpr qint64 kBlock = 64 * 1024;

QByteArray fileBytes()
{
    QByteArray bytes(int(kFileSize), Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes and would make all blocks identical. The second term
    // grows by one about once per block, so bytes taken from a neighbouring block do not match.
    for (qint64 i = 0; i < kFileSize; ++i)
        bytes[int(i)] = char(i * 7 + i / 65521);
    return bytes;
}

} // namespace

class tst_DictionaryCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copiesTheFileBytes_data();
    void copiesTheFileBytes();
    void refusesCopiesOutsideTheFile_data();
    void refusesCopiesOutsideTheFile();
    void failsWhenTheFileShrinks();

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_bytes;
};

void tst_DictionaryCache::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath("dictionary");
    m_bytes = fileBytes();
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_bytes) == kFileSize);
}

void tst_DictionaryCache::copiesTheFileBytes_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("count");
    QTest::newRow("first byte") << qint64(0) << qint64(1);
    QTest::newRow("across a block boundary") << kBlock - 10 << qint64(20);
    // Five pieces from blocks 3 to 7: 65531 bytes, three whole blocks, then 5 bytes.
    QTest::newRow("over several blocks") << 3 * kBlock + 5 << 4 * kBlock;
    QTest::newRow("the partial last block") << kFileSize - 123 << qint64(123);
    QTest::newRow("the last byte") << kFileSize - 1 << qint64(1);
    QTest::newRow("nothing") << qint64(100) << qint64(0);
}

// Each copy comes after a sweep of the whole file, which evicts the first
// blocks read; and again once the blocks are cached.
void tst_DictionaryCache::copiesTheFileBytes()
{
    QFETCH(qint64, position);
    QFETCH(qint64, count);
    DictionaryCache cache;
    QVERIFY(cache.open(m_path.toLocal8Bit().constData()));
    QCOMPARE(cache.size(), uint64_t(kFileSize));
    char byte;
    // One byte loads a whole block. The file has 641 blocks for 512 slots, so the last 129 loads
    // evict blocks 0 to 128, while the rows at the file's end find their block still cached.
    for (qint64 at = 0; at < kFileSize; at += kBlock) {
        QVERIFY(cache.copy(uint64_t(at), 1, &byte));
        QCOMPARE(byte, m_bytes.at(int(at)));
    }
    for (int pass = 0; pass < 2; ++pass) {
        QByteArray copied(int(count), '\0');
        QVERIFY(cache.copy(uint64_t(position), size_t(count), copied.data()));
        QVERIFY2(copied == m_bytes.mid(int(position), int(count)), pass ? "cached" : "read");
    }
}

void tst_DictionaryCache::refusesCopiesOutsideTheFile_data()
{
    QTest::addColumn<quint64>("position");
    QTest::addColumn<quint64>("count");
    QTest::newRow("one byte past the end") << quint64(kFileSize - 10) << quint64(11);
    // Refused even with nothing to copy, because the position itself lies outside.
    QTest::newRow("starting past the end") << quint64(kFileSize + 1) << quint64(0);
    QTest::newRow("count wrapping around") << quint64(10) << quint64(UINT64_MAX - 5);
}

void tst_DictionaryCache::refusesCopiesOutsideTheFile()
{
    QFETCH(quint64, position);
    QFETCH(quint64, count);
    DictionaryCache cache;
    QVERIFY(cache.open(m_path.toLocal8Bit().constData()));
    char byte = 'x';
    QVERIFY(!cache.copy(position, size_t(count), &byte));
    // The range is checked before the first piece is written, so one byte of room is enough for
    // these large counts.
    QCOMPARE(byte, 'x');
}

// A dictionary cut short while it is read gives no bytes it does not have.
void tst_DictionaryCache::failsWhenTheFileShrinks()
{
    const QString path = m_dir.filePath("shrinking");
    QVERIFY(QFile::copy(m_path, path));
    DictionaryCache cache;
    QVERIFY(cache.open(path.toLocal8Bit().constData()));
    // The cache keeps the size it saw in open, so the copies below pass the range check and it is
    // the read that fails.
    QVERIFY(QFile::resize(path, kBlock));
    char byte;
    QVERIFY(cache.copy(0, 1, &byte));
    QVERIFY(!cache.copy(uint64_t(2 * kBlock), 1, &byte));
    // The first byte comes from block 0 and is written; block 1 has nothing left to read, so the
    // call as a whole fails.
    QVERIFY(!cache.copy(uint64_t(kBlock - 1), 2, &byte));
}

QTEST_GUILESS_MAIN(tst_DictionaryCache)
#include "tst_DictionaryCache.moc"
