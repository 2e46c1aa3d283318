/*
 * Checks reading and writing of the pack header file: entries are serialized and read back, stored
 * fixtures are read, and damaged input must be refused with a known log text. sample() feeds the
 * writing tests; fixture() and plainFile() feed the reading tests, the latter wrapping a bare body
 * in a valid envelope so that a defect in the body is reached. The byte positions in the tests
 * rest on one layout: 6 bytes of content header, two-byte length and format text, method byte,
 * four-byte body length, body. With format "1.0" the body starts at 6 + 2 + 3 + 1 + 4 = 16.
 */
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

#include "LogCapture.h"

#include <vornik/AbstractDataSerializer.h>
#include <vornik/DataStream.h>

#include <QtTest>

using bvo::VersionNumber;
using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackHeaderSerialisation;

using Headers = QList<OsmeroPack::Header>;

class tst_OsmeroPackHeaderSerialisation : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refusesUnknownFormat();
    void readsHandMadeFiles_data();
    void readsHandMadeFiles();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void entriesBeforeAFailureStay();

private:
    static Headers sample();
    static QByteArray fixture(const QString& name);
    static QByteArray plainFile(const QByteArray& body, const QByteArray& format = "1.0");
};

// Builds an equal list on each call, so roundTrip() can write one copy and compare with another.
// The numbers sit at the edges of the fields: 4294967295 is the largest quint32, and 4000000000 is
// beyond the signed 32-bit range.
Headers tst_OsmeroPackHeaderSerialisation::sample()
{
    OsmeroPack::Header a;
    a.path = QString::fromUtf8("data/é/first.bin");
    a.packedMd5 = QByteArray(16, '\x01');
    a.md5 = QByteArray(16, '\x02');
    a.crc32 = 0xFEDCBA98u; // high bit set: stored as a negative qint32
    a.offset = 0;
    a.packedSize = 4294967295u;
    a.size = 4000000000u;
    a.algorithms = {OsmeroPack::ZipCompression};
    OsmeroPack::Header b;
    b.path = "second";
    b.packedMd5 = QByteArray(16, '\x03');
    b.md5 = QByteArray(16, '\x04');
    b.crc32 = 7;
    b.dictionaryMd5 = QByteArray(16, '\x05');
    b.offset = 4294967295u;
    b.packedSize = 12;
    b.size = 99;
    // Two algorithms in a fixed order; the round trip compares the lists element by element, so a
    // swapped order fails.
    b.algorithms = {OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression};
    OsmeroPack::Header empty; // no algorithm, empty digests
    empty.path = "empty";
    empty.offset = 5000000000ull; // data files beyond 4 GiB keep their offsets
    return {a, b, empty};
}

// Returns an empty array when the file cannot be opened; readsHandMadeFiles() tests for that to
// tell a missing fixture from a reading failure.
QByteArray tst_OsmeroPackHeaderSerialisation::fixture(const QString& name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/data/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A header file with an uncompressed body, for bodies made by hand.
QByteArray tst_OsmeroPackHeaderSerialisation::plainFile(const QByteArray& body,
                                                        const QByteArray& format)
{
    QByteArray result;
    {
        // The inner scope ends the stream before addHeader() changes the same array.
        bvo::DataStream stream(&result, QIODevice::WriteOnly);
        stream << VersionNumber(format.constData());
        // Method byte 0 marks an uncompressed body; serialize() writes 1 here, as roundTrip()
        // checks.
        stream << qint8(0);
        // Streaming a byte array puts its four-byte length in front, so callers pass the body
        // without one.
        stream << body;
    }
    // Comes last because the content header covers bytes that must already be in the array.
    bvo::AbstractDataSerializer::addHeader(result, 3, 1);
    return result;
}

void tst_OsmeroPackHeaderSerialisation::roundTrip_data()
{
    QTest::addColumn<VersionNumber>("format");
    QTest::addColumn<QString>("formatWritten");
    QTest::addColumn<bool>("keepsCrc");

    QTest::newRow("2.0") << VersionNumber("2.0") << "2.0" << true;
    // Format 1.0 has no place for the checksum, so it reads back as 0 and the other fields must
    // survive.
    QTest::newRow("1.0 drops crc32") << VersionNumber("1.0") << "1.0" << false;
    // A default-constructed version selects 2.0, and the file must name that format explicitly.
    QTest::newRow("invalid means 2.0") << VersionNumber() << "2.0" << true;
}

void tst_OsmeroPackHeaderSerialisation::roundTrip()
{
    QFETCH(VersionNumber, format);
    QFETCH(QString, formatWritten);
    QFETCH(bool, keepsCrc);

    const QByteArray file = OsmeroPackHeaderSerialisation().serialize(sample(), format);
    // serialize() reports a refusal by returning an empty array, so this must hold before the
    // bytes are examined.
    QVERIFY(!file.isEmpty());
    // Content header (6 bytes), then the format's text and method 1.
    const QByteArray text = formatWritten.toUtf8();
    // For "2.0" this compares six bytes: 00 03 '2' '.' '0' 01. The zero byte needs the constructor
    // with a length, since a plain literal would end at it.
    QCOMPARE(file.mid(6, 2 + text.size() + 1),
             QByteArray("\x00", 1) + char(text.size()) + text + '\x01');

    Headers read;
    QVERIFY(OsmeroPackHeaderSerialisation().unserialize(file, read));
    const Headers expected = sample();
    // Equal sizes are required before the loop, which indexes both lists with the same i.
    QCOMPARE(read.size(), expected.size());
    for (int i = 0; i < read.size(); ++i) {
        const OsmeroPack::Header& r = read.at(i);
        const OsmeroPack::Header& e = expected.at(i);
        QCOMPARE(r.path, e.path);
        QCOMPARE(r.packedMd5, e.packedMd5);
        QCOMPARE(r.md5, e.md5);
        QCOMPARE(r.crc32, keepsCrc ? e.crc32 : 0u);
        QCOMPARE(r.dictionaryMd5, e.dictionaryMd5);
        QCOMPARE(r.offset, e.offset);
        QCOMPARE(r.packedSize, e.packedSize);
        QCOMPARE(r.size, e.size);
        QCOMPARE(r.algorithms, e.algorithms);
    }
}

void tst_OsmeroPackHeaderSerialisation::refusesUnknownFormat()
{
    QVERIFY(OsmeroPackHeaderSerialisation().serialize(sample(), VersionNumber("3.0")).isEmpty());
    OsmeroPack::Header tooMany;
    // The count is stored in one byte, which ends at 255, so 256 would wrap to 0 if it were
    // written.
    tooMany.algorithms.fill(OsmeroPack::NoCompression, 256);
    QVERIFY2(OsmeroPackHeaderSerialisation().serialize({tooMany}, VersionNumber("2.0")).isEmpty(),
             "256 algorithms do not fit the count byte");
}

void tst_OsmeroPackHeaderSerialisation::readsHandMadeFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lastPath");
    QTest::addColumn<quint64>("lastOffset");
    QTest::addColumn<quint32>("lastCrc");
    QTest::addColumn<quint32>("lastSize");
    QTest::addColumn<QByteArray>("lastDictionaryMd5");
    QTest::addColumn<int>("lastAlgorithms");

    QTest::newRow("format 1.0, plain body")
        << "v1-plain.ozph" << 1 << "readme.txt" << quint64(0) << 0u << 4u << QByteArray() << 1;
    // The last entry's offset of 7 matches the packed size of 7 checked for the first entry: the
    // second one's data follows directly.
    QTest::newRow("format 2.0, snappy body")
        << "v2-snappy.ozph" << 2 << "data/b.bin" << quint64(7) << 0x01020304u << 300u
        << QByteArray(16, '\x55') << 2;
}

void tst_OsmeroPackHeaderSerialisation::readsHandMadeFiles()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, lastPath);
    QFETCH(quint64, lastOffset);
    QFETCH(quint32, lastCrc);
    QFETCH(quint32, lastSize);
    QFETCH(QByteArray, lastDictionaryMd5);
    QFETCH(int, lastAlgorithms);

    const QByteArray file = fixture(name);
    QVERIFY2(!file.isEmpty(), qPrintable("missing fixture " + name));
    Headers headers;
    QVERIFY(OsmeroPackHeaderSerialisation().unserialize(file, headers));
    // Also guards last() below, which must not be called on an empty list.
    QCOMPARE(headers.size(), count);
    const OsmeroPack::Header& last = headers.last();
    QCOMPARE(last.path, lastPath);
    QCOMPARE(last.offset, lastOffset);
    QCOMPARE(last.crc32, lastCrc);
    QCOMPARE(last.size, lastSize);
    QCOMPARE(last.dictionaryMd5, lastDictionaryMd5);
    QCOMPARE(last.algorithms.size(), lastAlgorithms);
    QCOMPARE(last.algorithms.first(), OsmeroPack::ZipCompression);
    // Only this fixture has two entries, so the first one is checked separately, including that a
    // missing dictionary digest reads back empty.
    if (name == "v2-snappy.ozph") {
        const OsmeroPack::Header& first = headers.first();
        QCOMPARE(first.path, QString("bin/a.txt"));
        QCOMPARE(first.crc32, 0xDEADBEEFu);
        QCOMPARE(first.packedSize, 7u);
        QCOMPARE(first.packedMd5, QByteArray(16, '\x11'));
        QCOMPARE(first.md5, QByteArray(16, '\x22'));
        QVERIFY(first.dictionaryMd5.isEmpty());
        QCOMPARE(last.algorithms.last(), OsmeroPack::OpenVcDiffCompression);
    }
}

void tst_OsmeroPackHeaderSerialisation::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("log");

    const QByteArray v1 = fixture("v1-plain.ozph");
    const QByteArray body = v1.mid(16); // after the body's length
    // Works on a copy and overwrites as many bytes as it is given, so later positions stay put.
    // The patches written as plain literals contain no zero byte, which would cut them short.
    auto patched = [](QByteArray bytes, int at, const QByteArray& with) {
        return bytes.replace(at, with.size(), with);
    };

    // Four zero bytes are a count of 0. An empty pack is valid, so this is the one row that must
    // be accepted.
    QTest::newRow("count 0, nothing else") << plainFile(QByteArray(4, '\0')) << true << QString();
    // Byte 5 is the last byte of the content header.
    QTest::newRow("content type 11")
        << patched(v1, 5, "\x0B") << false << "Dictionary file corrupted";
    QTest::newRow("not a content header") << QByteArray("garbage") << false
                                          << "Dictionary file corrupted";
    // Byte 11 is the method, after 6 header bytes, 2 length bytes and the 3 characters of "1.0".
    QTest::newRow("method 2")
        << patched(v1, 11, "\x02") << false << "Dictionary unreadable : unknown compression method";
    QTest::newRow("format 3.0")
        << plainFile(body, "3.0") << false << "Unsupported format 3.0";
    // "2.0" is as long as "1.0", so position 16 is again the start of the body. The length before
    // it stays intact, and it is the decompression that fails.
    QTest::newRow("snappy body corrupt")
        << patched(fixture("v2-snappy.ozph"), 16, QByteArray(4, '\xFF')) << false
        << "Dictionary unreadable : extraction failed";
    QTest::newRow("file cut inside the body") << v1.left(60) << false
                                              << "Dictionary file corrupted";
    // plainFile() writes the true length of the shortened body, so the envelope is consistent and
    // the entry reader has to notice the end.
    QTest::newRow("body cut inside an entry")
        << plainFile(body.left(40)) << false << "Dictionary file corrupted";
    // 0x7FFFFFFF announces 2147483647 entries, far more than the body can hold.
    QTest::newRow("huge count")
        << plainFile(patched(body, 0, "\x7F\xFF\xFF\xFF")) << false << "Dictionary file corrupted";
    QTest::newRow("negative count")
        << plainFile(patched(body, 0, "\xFF\xFF\xFF\xFF")) << false << "Dictionary file corrupted";
    // Position 26 follows the count (4), the path (2 + 10), the offset (8), the algorithm count
    // (1) and one algorithm (1). Qt reserves 0xFFFFFFFF for a null array, so 0xFFFFFFF0 is a real
    // but impossible length.
    QTest::newRow("huge byte array length")
        << plainFile(patched(body, 26, "\xFF\xFF\xFF\xF0")) << false << "Dictionary file corrupted";
    // Position 16 is the highest byte of the big-endian offset, so 0x80 sets its sign bit.
    QTest::newRow("negative offset")
        << plainFile(patched(body, 16, "\x80")) << false << "Dictionary file corrupted";
    QTest::newRow("algorithm byte 3")
        << plainFile(patched(body, 25, "\x03")) << false << "Unknown compression algorithm 3";
    // The log must say 255 and not -1: the byte is reported as unsigned.
    QTest::newRow("algorithm byte 255")
        << plainFile(patched(body, 25, "\xFF")) << false << "Unknown compression algorithm 255";
    // The body has to be used up exactly; leftover bytes count as corruption.
    QTest::newRow("one byte after the last entry")
        << plainFile(body + 'x') << false << "Dictionary file corrupted";
}

void tst_OsmeroPackHeaderSerialisation::refusesBadFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ok);
    QFETCH(QString, log);

    LogCapture capture;
    Headers headers;
    QCOMPARE(OsmeroPackHeaderSerialisation().unserialize(file, headers), ok);
    if (!ok) {
        QVERIFY2(capture.messages().contains(log), qPrintable(capture.messages().join('\n')));
        // One cause gives one message at this level, so a failure must not be reported again
        // further up.
        QCOMPARE(capture.messages(5).size(), 1);
    }
}

void tst_OsmeroPackHeaderSerialisation::entriesBeforeAFailureStay()
{
    // Two entries announced, one present and one byte of trailing garbage
    // would be the second: the first is already appended.
    const QByteArray body = fixture("v1-plain.ozph").mid(16);
    QByteArray twice = body;
    // Byte 3 is the low byte of the big-endian count, which turns 1 into 2.
    twice[3] = '\x02';
    Headers headers;
    // An entry already in the list shows that unserialize() appends: the result is this one plus
    // "readme.txt", hence size 2 and index 1 below.
    headers.append(OsmeroPack::Header());
    QVERIFY(!OsmeroPackHeaderSerialisation().unserialize(plainFile(twice + 'x'), headers));
    QCOMPARE(headers.size(), 2);
    QCOMPARE(headers.at(1).path, QString("readme.txt"));
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_OsmeroPackHeaderSerialisation)
#include "tst_OsmeroPackHeaderSerialisation.moc"
