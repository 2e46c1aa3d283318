/*
 * Tests the pack creator from outside: files are added, compress writes numbered data files, and
 * the result maps the name of each data file to the bytes of its header file. The tests read those
 * headers back and decode the entries with the file reader, so creator, header format and reader
 * have to agree. Covered are the choice between delta and raw entries, the limits at which a data
 * file closes, and what remains on disk after a failure. File contents are generated from fixed
 * seeds, while packed sizes are measured at run time.
 */
#include <bvo/osmero/ozp/OsmeroPackCreator.h>

#include <bvo/osmero/ozp/OsmeroPackFileReader.h>
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

#include "LogCapture.h"
#include "PackTestHelpers.h"

#include <vornik/VersionNumber.h>

#include <QtTest>

#include <limits>

using bvo::VersionNumber;
using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackCreator;
using bvo::osmero::OsmeroPackFileReader;
using bvo::osmero::OsmeroPackHeaderSerialisation;
using namespace packtest;

using Headers = QList<OsmeroPack::Header>;

class tst_OsmeroPackCreator : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void deltaThatSavesLittleIsStoredRaw();
    void nothingToPack();
    void dataFileTakesFilesUntilItPassesTheLimit();
    void whereDataFilesClose_data();
    void whereDataFilesClose();
    void rewrittenDataFileHasNoStaleTail();
    void failureLeavesDataFilesAlone_data();
    void failureLeavesDataFilesAlone();
    void addFileChecksFiles();

private:
    // Writes a version 1 and a version 2 tree below `root`; returns the
    // paths of version 2, relative.
    static QStringList makePair(const QString& root);
    static bool decodeEntry(const QString& dataFile, const OsmeroPack::Header& header,
                            const QString& dictionaryPath, QByteArray& out);
    static Headers headersOf(const QByteArray& headerFile);
    // Files "0" to "4" in `dir`: 1000 random bytes, 100000 zeros (packs
    // small, decodes large), 3000 random bytes, an empty file, 50000 zeros.
    static bool writeClosingFiles(const QString& dir);
    static OsmeroPackCreator::Result packClosingFiles(const QString& dir, quint64 maxSize,
                                                      quint64 maxDecodedSize);
};

QStringList tst_OsmeroPackCreator::makePair(const QString& root)
{
    const QDir v1(root + "/v1"), v2(root + "/v2");
    // The 2000 lines make 66890 bytes, so the edits at 20000 and 40000 fall well inside the text.
    // One shifts what follows by 14 bytes, the other keeps the length.
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + QByteArray::number(i) + " of a configuration file\n";
    const QByteArray data = pseudoRandom(300000, 11);
    QByteArray editedText = text;
    editedText.insert(20000, "an added line\n");
    editedText.replace(40000, 10, "CHANGED!!!");
    // Of the 305000 bytes in the new file about 6000 are new, which leaves a delta long stretches
    // to copy from the old one. Random bytes hardly compress by themselves, so the saving has to
    // come from the delta.
    QByteArray editedData = data;
    editedData.replace(150000, 1000, pseudoRandom(1000, 12));
    editedData.append(pseudoRandom(5000, 13));

    const QList<QPair<QString, QByteArray>> before = {
        {"text/readme.txt", text},
        {"bin/data.bin", data},
        {"bin/replaced.bin", pseudoRandom(40000, 14)},
        {"emptied.txt", "content that goes away"},
        {"removed.txt", "gone in version 2"},
    };
    // Between them the two trees hold an edited file, a replaced one, an emptied one, an added
    // one, one that is empty from the start and one that was removed. The removed file is missing
    // from this list and therefore from the returned names.
    const QList<QPair<QString, QByteArray>> after = {
        {"text/readme.txt", editedText},
        {"bin/data.bin", editedData},
        {"bin/replaced.bin", pseudoRandom(40000, 15)},
        {"emptied.txt", QByteArray()},
        {"new/added.txt", QByteArray("a file new in version 2\n").repeated(100)},
        {"empty.txt", QByteArray()},
    };
    for (const auto& file : before) {
        QDir().mkpath(QFileInfo(v1.filePath(file.first)).absolutePath());
        writeFile(v1.filePath(file.first), file.second);
    }
    QStringList names;
    for (const auto& file : after) {
        QDir().mkpath(QFileInfo(v2.filePath(file.first)).absolutePath());
        writeFile(v2.filePath(file.first), file.second);
        names << file.first;
    }
    return names;
}

// Unpacks one entry the way a consumer of the pack would: seek to its offset, read its packed
// bytes and push them through a reader. An empty dictionaryPath means an entry without a delta.
// `out` is set on success and otherwise left as it was.
bool tst_OsmeroPackCreator::decodeEntry(const QString& dataFile, const OsmeroPack::Header& header,
                                        const QString& dictionaryPath, QByteArray& out)
{
    QFile data(dataFile);
    if (!data.open(QIODevice::ReadOnly) || !data.seek(qint64(header.offset)))
        return false;
    // Handed to the reader unopened.
    QFile dictionary(dictionaryPath);
    WriteSink sink;
    OsmeroPackFileReader reader(header, &WriteSink::write, &sink,
                                dictionaryPath.isEmpty() ? nullptr : &dictionary);
    if (!reader.init())
        return false;
    const QByteArray packed = data.read(header.packedSize);
    // A short read means that the data file ends before the entry does.
    if (packed.size() != int(header.packedSize))
        return false;
    // Blocks of 7000 bytes make larger entries cross several decode calls, so the reader has to
    // carry its state from one to the next.
    for (int at = 0; at < packed.size(); at += 7000) {
        if (!reader.decode(packed.constData() + at, qMin(7000, packed.size() - at)))
            return false;
    }
    if (!reader.finalize())
        return false;
    out = sink.bytes;
    return true;
}

Headers tst_OsmeroPackCreator::headersOf(const QByteArray& headerFile)
{
    Headers headers;
    // A header file that cannot be read gives an empty list, even if some headers were already
    // filled in. Callers that expect entries notice the failure by the missing headers.
    if (!OsmeroPackHeaderSerialisation().unserialize(headerFile, headers))
        headers.clear();
    return headers;
}

void tst_OsmeroPackCreator::roundTrip_data()
{
    QTest::addColumn<bool>("delta");
    QTest::addColumn<quint64>("maxSize");
    QTest::addColumn<QString>("format");

    // The new tree holds about 414 KB, so a limit of 1 GiB is out of reach and one data file takes
    // everything. A limit of 0 is passed by the first packed byte, and 100000 is passed by
    // bin/data.bin, whose random bytes do not shrink.
    QTest::newRow("raw, one data file, 2.0") << false << (quint64(1) << 30) << "2.0";
    QTest::newRow("delta, one data file, 2.0") << true << (quint64(1) << 30) << "2.0";
    QTest::newRow("delta, one data file per entry, 1.0") << true << quint64(0) << "1.0";
    QTest::newRow("raw, split at 100 KB, 1.0") << false << quint64(100000) << "1.0";
}

void tst_OsmeroPackCreator::roundTrip()
{
    QFETCH(bool, delta);
    QFETCH(quint64, maxSize);
    QFETCH(QString, format);

    QTemporaryDir dir;
    const QStringList names = makePair(dir.path());
    const QDir v1(dir.filePath("v1")), v2(dir.filePath("v2"));

    OsmeroPackCreator creator;
    for (const QString& name : names) {
        const QByteArray content = readFile(v2.filePath(name));
        // A file that is new in version 2 has no old counterpart and is added without one, also in
        // the delta rows.
        const bool hasOld = delta && QFile::exists(v1.filePath(name));
        const int index = hasOld
            ? creator.addFile({v2.filePath(name), v1.filePath(name), name, md5(content),
                               QByteArray(), crc32(content)})
            : creator.addFile({v2.filePath(name), name, md5(content), crc32(content)});
        QVERIFY2(index >= 0, qPrintable(name));
    }
    // The directory "out" does not exist yet; compress has to create it.
    const QString base = dir.filePath("out/pack");
    const OsmeroPackCreator::Result result =
        creator.compress(base, maxSize, VersionNumber(format.toLatin1().constData()));
    QVERIFY(result);

    QStringList rebuilt;
    for (auto it = result.headers.begin(); it != result.headers.end(); ++it) {
        QVERIFY2(it.key().startsWith(base + "."), qPrintable(it.key()));
        const Headers headers = headersOf(it.value());
        QVERIFY2(!headers.isEmpty(), "header file unreadable or empty");
        // Entries lie back to back: each offset must equal the sum of the packed sizes before it.
        // The data file's length is compared with the final sum below, which rules out gaps and a
        // leftover tail.
        quint64 offset = 0;
        for (const OsmeroPack::Header& header : headers) {
            QCOMPARE(header.offset, offset);
            offset += header.packedSize;

            const QByteArray expected = readFile(v2.filePath(header.path));
            QCOMPARE(header.size, quint32(expected.size()));
            // Format 1.0 does not carry the checksum, so it reads back as 0 although addFile was
            // given one.
            QCOMPARE(header.crc32, format == "2.0" ? crc32(expected) : 0u);
            const bool isDelta = header.algorithms.contains(OsmeroPack::OpenVcDiffCompression);
            if (isDelta) {
                QCOMPARE(header.algorithms, QVector<OsmeroPack::CompressionAlgorithm>(
                                                {OsmeroPack::ZipCompression,
                                                 OsmeroPack::OpenVcDiffCompression}));
                // addFile received an empty array and no digest of the old file, so the creator
                // has computed this one itself.
                QCOMPARE(header.dictionaryMd5, md5(readFile(v1.filePath(header.path))));
            } else {
                QVERIFY(header.dictionaryMd5.isEmpty());
            }
            // This holds for emptied.txt in the delta rows too: it has an old version with content
            // and must still not become a delta. There is nothing to decode, so the loop moves on.
            if (expected.isEmpty()) {
                QVERIFY2(header.algorithms.isEmpty() && header.packedSize == 0,
                         "an empty file is an empty raw entry");
                rebuilt << header.path;
                continue;
            }

            QByteArray out;
            QVERIFY2(decodeEntry(it.key(), header,
                                 isDelta ? v1.filePath(header.path) : QString(), out),
                     qPrintable("decoding " + header.path));
            QVERIFY2(out == expected, qPrintable(header.path + " differs"));
            // packedMd5 covers the stored bytes, unlike md5, which covers the unpacked content.
            QCOMPARE(header.packedMd5, md5(readFile(it.key()).mid(int(header.offset),
                                                                 int(header.packedSize))));
            rebuilt << header.path;
        }
        QCOMPARE(QFileInfo(it.key()).size(), qint64(offset));
    }
    // Headers arrive grouped by data file, so both lists are sorted before the comparison. It
    // fails for a lost entry as well as for one packed twice.
    rebuilt.sort();
    QStringList expectedNames = names;
    expectedNames.sort();
    QCOMPARE(rebuilt, expectedNames);

    if (delta) {
        // Small edits travel as deltas; a rewritten file does not.
        for (auto it = result.headers.begin(); it != result.headers.end(); ++it) {
            // Decoding succeeds for raw and delta entries alike, so the choice between them needs
            // this separate look.
            for (const OsmeroPack::Header& header : headersOf(it.value())) {
                const bool isDelta =
                    header.algorithms.contains(OsmeroPack::OpenVcDiffCompression);
                if (header.path == "bin/data.bin" || header.path == "text/readme.txt")
                    QVERIFY2(isDelta, qPrintable(header.path));
                if (header.path == "bin/replaced.bin")
                    QVERIFY2(!isDelta, "a delta above 80% is stored raw");
            }
        }
    }
}

// Two unrelated random files of equal size leave a delta nothing to copy, so it comes out about as
// large as the file. The creator must then fall back to plain compression, although an old file
// was given.
void tst_OsmeroPackCreator::deltaThatSavesLittleIsStoredRaw()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old"), pseudoRandom(50000, 1)));
    const QByteArray content = pseudoRandom(50000, 2);
    QVERIFY(writeFile(dir.filePath("new"), content));

    OsmeroPackCreator creator;
    QVERIFY(creator.addFile({dir.filePath("new"), dir.filePath("old"), "file", md5(content),
                             QByteArray(), 0}) == 0);
    const OsmeroPackCreator::Result result =
        creator.compress(dir.filePath("pack"), 1u << 30, VersionNumber("2.0"));
    QVERIFY(result);
    QCOMPARE(result.headers.size(), 1);
    const Headers headers = headersOf(result.headers.first());
    QCOMPARE(headers.size(), 1);
    QCOMPARE(headers.first().algorithms,
             QVector<OsmeroPack::CompressionAlgorithm>({OsmeroPack::ZipCompression}));
    QVERIFY(headers.first().dictionaryMd5.isEmpty());
    QByteArray out;
    // Decoding without a dictionary shows that the entry does not depend on the old file.
    QVERIFY(decodeEntry(result.headers.firstKey(), headers.first(), QString(), out));
    QVERIFY(out == content);
}

void tst_OsmeroPackCreator::nothingToPack()
{
    QTemporaryDir dir;
    const OsmeroPackCreator::Result result =
        OsmeroPackCreator().compress(dir.filePath("pack"), 100, VersionNumber("2.0"));
    // No files is a success with an empty result, not an error.
    QVERIFY(result);
    QVERIFY(result.headers.isEmpty());
    // The listing includes directories, so neither an empty data file nor an output directory may
    // be left behind.
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void tst_OsmeroPackCreator::dataFileTakesFilesUntilItPassesTheLimit()
{
    QTemporaryDir dir;
    QList<quint32> packedSizes;
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeFile(dir.filePath(QString::number(i)), pseudoRandom(1000 * (i + 1), quint32(i))));
    // Packs the same three files with a given limit. The first run has a limit out of reach and
    // yields the packed sizes; the second derives its limit from them, so the test does not depend
    // on how well zlib compresses. The empty md5 is accepted without a comparison against the
    // content.
    auto run = [&](quint64 maxSize) {
        OsmeroPackCreator creator;
        for (int i = 0; i < 3; ++i)
            creator.addFile({dir.filePath(QString::number(i)), QString::number(i), QByteArray(), 0});
        return creator.compress(dir.filePath("out/pack"), maxSize, VersionNumber("2.0"));
    };
    const OsmeroPackCreator::Result whole = run(quint64(1) << 40);
    QVERIFY(whole);
    QCOMPARE(whole.headers.keys(), QStringList({dir.filePath("out/pack.1")}));
    for (const OsmeroPack::Header& header : headersOf(whole.headers.first()))
        packedSizes << header.packedSize;
    QCOMPARE(packedSizes.size(), 3);

    // The second file passes the limit and stays; the third opens pack.2.
    const OsmeroPackCreator::Result split = run(packedSizes[0] + packedSizes[1] - 1);
    QVERIFY(split);
    QCOMPARE(split.headers.keys(),
             QStringList({dir.filePath("out/pack.1"), dir.filePath("out/pack.2")}));
    const Headers first = headersOf(split.headers.value(dir.filePath("out/pack.1")));
    const Headers second = headersOf(split.headers.value(dir.filePath("out/pack.2")));
    QCOMPARE(first.size(), 2);
    // The second entry starts where the first one ends.
    QCOMPARE(first.at(1).offset, quint64(packedSizes[0]));
    QCOMPARE(second.size(), 1);
    // Offsets count from the start of the entry's own data file, so they begin again at 0 in
    // pack.2.
    QCOMPARE(second.first().offset, quint64(0));
    QCOMPARE(QFileInfo(dir.filePath("out/pack.2")).size(), qint64(packedSizes[2]));
}

bool tst_OsmeroPackCreator::writeClosingFiles(const QString& dir)
{
    const QList<QByteArray> contents = {pseudoRandom(1000, 21), QByteArray(100000, '\0'),
                                        pseudoRandom(3000, 22), QByteArray(),
                                        QByteArray(50000, '\0')};
    bool written = true;
    for (int i = 0; i < contents.size(); ++i)
        written = written && writeFile(dir + "/" + QString::number(i), contents.at(i));
    return written;
}

OsmeroPackCreator::Result tst_OsmeroPackCreator::packClosingFiles(const QString& dir,
                                                                  quint64 maxSize,
                                                                  quint64 maxDecodedSize)
{
    OsmeroPackCreator creator;
    for (int i = 0; i < 5; ++i)
        creator.addFile({dir + "/" + QString::number(i), QString::number(i), QByteArray(), 0});
    // This overload takes two limits, one for the packed bytes in a data file and one for the
    // bytes they decode to.
    return creator.compress(dir + "/out/pack", maxSize, maxDecodedSize, VersionNumber("2.0"));
}

void tst_OsmeroPackCreator::whereDataFilesClose_data()
{
    QTest::addColumn<quint64>("maxSize");
    QTest::addColumn<quint64>("maxDecodedSize");
    QTest::addColumn<QString>("packs"); // entries of each data file, "|" between data files

    // The packed sizes p[i] of the files, from one pack without limits.
    QTemporaryDir dir;
    QVERIFY(writeClosingFiles(dir.path()));
    // The largest 64-bit value cannot be passed, so it switches a limit off.
    const quint64 none = std::numeric_limits<quint64>::max();
    const OsmeroPackCreator::Result whole = packClosingFiles(dir.path(), none, none);
    QVERIFY(whole);
    QCOMPARE(whole.headers.size(), 1);
    QList<quint64> p, s;
    // `p` and `s` are indexed by file number. That works because a single data file lists its
    // entries in the order in which they were added.
    for (const OsmeroPack::Header& header : headersOf(whole.headers.first())) {
        p << header.packedSize;
        s << header.size;
    }
    QCOMPARE(s, QList<quint64>({1000, 100000, 3000, 0, 50000}));
    // The row with both limits needs this: its packed limit of p[2] - 1 must let files 0 and 1
    // through together and be passed by file 2 alone.
    QVERIFY2(p[0] + p[1] < p[2], "the zeros pack to less than the random bytes");

    // In the rows below, the digits are file names and also the expected order of entries.
    QTest::newRow("under both limits: one data file") << none << none << "0 1 2 3 4";
    // The three packed sizes together exceed the limit by one byte. The file that passes it stays
    // in its data file, and the next one opens a new one.
    QTest::newRow("packed size passes at the third file")
        << p[0] + p[1] + p[2] - 1 << none << "0 1 2|3 4";
    // 1000 + 100000 = 101000 decoded bytes pass the limit of 100999, although the zeros take
    // little room when packed. The remaining files decode to 53000 bytes and share a data file.
    QTest::newRow("decoded size passes at a file that packs small")
        << none << s[0] + s[1] - 1 << "0 1|2 3 4";
    // At exactly 101000 the data file stays open; file 2 brings it to 104000 and closes it.
    QTest::newRow("decoded size reaching the limit does not close")
        << none << s[0] + s[1] << "0 1 2|3 4";
    // The decoded limit of 100999 closes the first data file after file 1. File 2 decodes to just
    // 3000 bytes but passes the packed limit by one, and files 3 and 4 stay below both.
    QTest::newRow("each limit closes a data file of its own")
        << p[2] - 1 << s[0] + s[1] - 1 << "0 1|2|3 4";
    // An empty entry passes no limit: it goes with the next file, never
    // alone nor into a data file without entries.
    QTest::newRow("a file above both limits fills a data file alone")
        << quint64(1) << quint64(1) << "0|1|2|3 4";
}

void tst_OsmeroPackCreator::whereDataFilesClose()
{
    QFETCH(quint64, maxSize);
    QFETCH(quint64, maxDecodedSize);
    QFETCH(QString, packs);

    QTemporaryDir dir;
    QVERIFY(writeClosingFiles(dir.path()));
    const OsmeroPackCreator::Result result = packClosingFiles(dir.path(), maxSize, maxDecodedSize);
    QVERIFY(result);

    const QStringList expected = packs.split('|');
    QStringList names;
    for (int n = 1; n <= expected.size(); ++n)
        names << dir.filePath("out/pack." + QString::number(n));
    // The map sorts its keys as text, which agrees with the numbering here because no row expects
    // more than four data files.
    QCOMPARE(result.headers.keys(), names);
    QStringList dataFiles;
    for (const QString& name : names)
        dataFiles << QFileInfo(name).fileName();
    // Hidden files are listed too, so a temporary file left next to the data files would fail the
    // comparison.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), dataFiles);

    for (int n = 0; n < expected.size(); ++n) {
        const Headers headers = headersOf(result.headers.value(names.at(n)));
        QStringList entries;
        quint64 offset = 0;
        for (const OsmeroPack::Header& header : headers) {
            entries << header.path;
            QCOMPARE(header.offset, offset);
            offset += header.packedSize;
            QByteArray out;
            // An empty entry is not decoded. `out` then stays empty and still has to equal the
            // empty source file.
            QVERIFY2(header.size == 0 || decodeEntry(names.at(n), header, QString(), out),
                     qPrintable("decoding " + header.path));
            QVERIFY2(out == readFile(dir.filePath(header.path)), qPrintable(header.path));
        }
        QCOMPARE(entries.join(' '), expected.at(n));
        QCOMPARE(QFileInfo(names.at(n)).size(), qint64(offset));
    }
}

void tst_OsmeroPackCreator::rewrittenDataFileHasNoStaleTail()
{
    QTemporaryDir dir;
    // The data file already exists with 1 MiB of old content, far more than the new pack needs.
    // Writing over its beginning would leave old bytes behind the last entry, which the size
    // comparison at the end detects.
    QVERIFY(writeFile(dir.filePath("pack.1"), QByteArray(1 << 20, 'J')));
    QVERIFY(writeFile(dir.filePath("small"), "small file, small pack"));
    OsmeroPackCreator creator;
    creator.addFile({dir.filePath("small"), "small", QByteArray(), 0});
    const OsmeroPackCreator::Result result =
        creator.compress(dir.filePath("pack"), 1u << 30, VersionNumber("2.0"));
    QVERIFY(result);
    const Headers headers = headersOf(result.headers.first());
    QCOMPARE(QFileInfo(dir.filePath("pack.1")).size(), qint64(headers.first().packedSize));
}

void tst_OsmeroPackCreator::failureLeavesDataFilesAlone_data()
{
    QTest::addColumn<QByteArray>("declaredMd5");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("log");

    // Sixteen bytes of 0x01 are not the digest of the file, so packing its content fails. The
    // other row has no digest to compare and fails because of the header format instead.
    QTest::newRow("content differs from its md5")
        << QByteArray(16, '\x01') << "2.0" << "compression of";
    QTest::newRow("header format 3.0") << QByteArray() << "3.0" << "Unsupported format 3.0";
}

void tst_OsmeroPackCreator::failureLeavesDataFilesAlone()
{
    QFETCH(QByteArray, declaredMd5);
    QFETCH(QString, format);
    QFETCH(QString, log);

    QTemporaryDir dir;
    // Stands where the first new data file would go, so a failing run that wrote there directly
    // would destroy it.
    QVERIFY(writeFile(dir.filePath("pack.1"), "previous data file"));
    QVERIFY(writeFile(dir.filePath("file"), QByteArray("content").repeated(1000)));
    OsmeroPackCreator creator;
    creator.addFile({dir.filePath("file"), "file", declaredMd5, 0});
    LogCapture capture;
    QVERIFY(!creator.compress(dir.filePath("pack"), 1u << 30,
                              VersionNumber(format.toLatin1().constData())));
    QVERIFY2(capture.contains(log, 5), qPrintable(capture.messages().join('\n')));
    QCOMPARE(readFile(dir.filePath("pack.1")), QByteArray("previous data file"));
    // No further file may remain, hidden ones included, so whatever the failed run wrote must be
    // gone again.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"file", "pack.1"}));
}

void tst_OsmeroPackCreator::addFileChecksFiles()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("exists"), "x"));
    LogCapture capture;
    OsmeroPackCreator creator;
    // A missing file is refused with -1 when it is added, not later during compress.
    QCOMPARE(creator.addFile({dir.filePath("missing"), "a", QByteArray(), 0}), -1);
    QVERIFY(capture.contains(QString("File %1 does not exist").arg(dir.filePath("missing")), 5));
    // The old file is checked as well: the content exists here, and the missing dictionary alone
    // is enough for a refusal.
    QCOMPARE(creator.addFile({dir.filePath("exists"), dir.filePath("no-dictionary"), "a",
                              QByteArray(), QByteArray(), 0}),
             -1);
    QVERIFY(capture.contains(QString("File %1 does not exist").arg(dir.filePath("no-dictionary")), 5));
    // Refused files take no index, so the first accepted one gets 0 after two failures and the
    // next one gets 1.
    QCOMPARE(creator.addFile({dir.filePath("exists"), "a", QByteArray(), 0}), 0);
    // The same path may serve as both content and dictionary.
    QCOMPARE(creator.addFile({dir.filePath("exists"), dir.filePath("exists"), "b", QByteArray(),
                              QByteArray(), 0}),
             1);
}

QTEST_GUILESS_MAIN(tst_OsmeroPackCreator)
#include "tst_OsmeroPackCreator.moc"
