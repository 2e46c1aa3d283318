/*
 * Checks a reader that unpacks one entry block by block, by inflating it, applying a VCDIFF delta
 * to a dictionary or passing stored bytes through, and hands the output to a write callback. The
 * tests build a header from target and packed bytes, and the normal path through the reader is
 * init(), then decode() for each block, then finalize(), which makes the last checks. Besides the
 * decoded bytes, they pin the state seen through isFinished() and isSuccess(), and the log text
 * and errorString() left by a failure. Deltas come from running xdelta3, so tests that use one
 * fail where the tool is missing.
 */
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include "LogCapture.h"
#include "PackTestHelpers.h"
#include "Xdelta3Runner.h"

#include <vornik/HashCrc32.h>

#include <QBuffer>
#include <QtTest>

using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackFileReader;
using namespace packtest;

using Algorithms = QVector<OsmeroPack::CompressionAlgorithm>;
// addColumn and QFETCH find a column's type through its metatype, so the vector must be registered
// before the first data function uses it.
Q_DECLARE_METATYPE(Algorithms)

class tst_OsmeroPackFileReader : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs a slot ending in _data first and then calls the slot of the same name once per
    // row. Renaming only one of a pair leaves QFETCH without its columns.
    void decodesEntries_data();
    void decodesEntries();
    void failsFinalCheck_data();
    void failsFinalCheck();
    void refusesUnknownAlgorithm();
    void deltaWithoutDictionary();
    void dictionaryFromDevice_data();
    void dictionaryFromDevice();
    void deltaTargetLimitIsSizePlus10_data();
    void deltaTargetLimitIsSizePlus10();
    void hostileEntries_data();
    void hostileEntries();
    void callsOutOfOrder();
    void refusedBlockFailsTheReader();
    void emptyEntry();
    void emptyPackedDataWithSizeIsAnError();

private:
    // Not a slot, so QtTest does not run it as a test.
    static OsmeroPack::Header header(const QByteArray& target, const QByteArray& packed,
                                     const Algorithms& algorithms, quint32 crc = 0);
    static bool feed(OsmeroPackFileReader& reader, const QByteArray& packed, int blockSize);
};

// Size and MD5 come from target, the packed fields from packed, and nothing checks that one
// decodes to the other. Failure tests use this to announce something the packed bytes do not hold.
// A crc of 0 makes the reader verify the MD5; any other value makes it verify the CRC-32.
OsmeroPack::Header tst_OsmeroPackFileReader::header(const QByteArray& target,
                                                    const QByteArray& packed,
                                                    const Algorithms& algorithms, quint32 crc)
{
    OsmeroPack::Header h;
    h.path = "dir/file.bin";
    h.md5 = md5(target);
    h.packedMd5 = md5(packed);
    h.size = quint32(target.size());
    h.packedSize = quint32(packed.size());
    h.crc32 = crc;
    h.algorithms = algorithms;
    return h;
}

// Stops at the first refused block and never calls finalize(), which is left to the caller. With
// empty packed data it makes no decode() call and returns true.
bool tst_OsmeroPackFileReader::feed(OsmeroPackFileReader& reader, const QByteArray& packed,
                                    int blockSize)
{
    for (int at = 0; at < packed.size(); at += blockSize) {
        // The last block may be shorter: 2500 bytes in blocks of 1000 go in as 1000, 1000 and 500.
        if (!reader.decode(packed.constData() + at, qMin(blockSize, packed.size() - at)))
            return false;
    }
    return true;
}

void tst_OsmeroPackFileReader::decodesEntries_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<Algorithms>("algorithms");
    QTest::addColumn<bool>("withCrc");
    QTest::addColumn<bool>("checkSum");
    QTest::addColumn<int>("blockSize");

    // 44 bytes repeated 2000 times give 88000 bytes, which need several inflate chunks even when
    // all the packed data arrives in one block.
    const QByteArray text = QByteArray("the quick brown fox jumps over the lazy dog\n").repeated(2000);
    const Algorithms zip{OsmeroPack::ZipCompression};
    QTest::newRow("deflate, md5 check, one block")
        << text << rawDeflate(text) << QByteArray() << zip << false << true << (1 << 20);
    QTest::newRow("deflate, md5 check, 1-byte blocks")
        << text << rawDeflate(text) << QByteArray() << zip << false << true << 1;
    QTest::newRow("deflate, crc32 check, 1000-byte blocks")
        << text << rawDeflate(text) << QByteArray() << zip << true << true << 1000;
    // Output many times the 32760-byte inflate chunk from one small block.
    const QByteArray zeros(1 << 20, '\0');
    // Deflate can expand by up to about 1032 to 1, so 64 packed bytes may give some 66000 bytes,
    // more than two chunks. The reader has to keep draining output before it takes the next block.
    QTest::newRow("deflate, large output per block")
        << zeros << rawDeflate(zeros) << QByteArray() << zip << true << true << 64;
    QTest::newRow("stored, no checksum")
        << text << text << QByteArray() << Algorithms{OsmeroPack::NoCompression} << false << false
        << 333;

    const QByteArray old = pseudoRandom(200000, 7);
    QByteArray updated = old;
    // Replacing 100 bytes with 300 moves everything behind them by 200, and the append adds 1000,
    // so the target is 201200 bytes. The delta must therefore copy from shifted dictionary
    // positions as well as add new data.
    updated.replace(5000, 100, QByteArray(300, 'x'));
    updated.append(pseudoRandom(1000, 9));
    const QByteArray delta = Xdelta3Runner::encode(old, updated);
    // Algorithms are listed in the order they are undone: the packed bytes are inflated first, and
    // the result is then applied as a delta.
    QTest::newRow("xdelta3 delta, deflated, crc32")
        << updated << rawDeflate(delta) << old
        << Algorithms{OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression} << true
        << true << 4096;
    QTest::newRow("xdelta3 delta, stored, md5")
        << updated << delta << old << Algorithms{OsmeroPack::OpenVcDiffCompression} << false
        << true << 100000;
}

void tst_OsmeroPackFileReader::decodesEntries()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, dictionary);
    QFETCH(Algorithms, algorithms);
    QFETCH(bool, withCrc);
    QFETCH(bool, checkSum);
    QFETCH(int, blockSize);
    // An xdelta3 run that yields nothing shows up here as an empty stored delta, instead of as a
    // puzzling decoder error further on.
    QVERIFY2(!packed.isEmpty(), "no packed bytes: is xdelta3 installed?");

    WriteSink sink;
    OsmeroPackFileReader reader(header(target, packed, algorithms, withCrc ? crc32(target) : 0),
                                &WriteSink::write, &sink, dictionary);
    if (!checkSum)
        reader.disableCheckSum();
    QVERIFY(reader.init());
    QVERIFY2(feed(reader, packed, blockSize), "a block was refused");
    // Even after the last packed byte the reader is not finished; only finalize() completes a
    // successful entry.
    QVERIFY(!reader.isFinished());
    QVERIFY2(reader.finalize(), "final check failed");
    QVERIFY(reader.isFinished());
    QVERIFY(reader.isSuccess());
    QVERIFY2(sink.bytes == target, "decoded bytes differ");
}

void tst_OsmeroPackFileReader::failsFinalCheck_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<bool>("withCrc");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason"); // the reader's errorString

    const QByteArray text = QByteArray("0123456789abcdef").repeated(1000);
    const QByteArray good = rawDeflate(text);
    // The edit is made on a copy, so text stays intact. Offset 500 holds '4' (500 mod 16 is 4) and
    // becomes 'X'; the length remains 16000, so only the checksum can tell the two apart.
    const QByteArray changed = QByteArray(text).replace(500, 1, "X");
    QByteArray other = rawDeflate(changed);
    QTest::newRow("other content, md5")
        << other << false << "Checking MD5: Stream="
        << QString("MD5 of the decoded bytes is %1, not %2").arg(QString(md5(changed).toHex()), QString(md5(text).toHex()));
    QTest::newRow("other content, crc32")
        << other << true << "Checking Crc32: Stream="
        << QString("CRC-32 of the decoded bytes is %1, not %2")
               .arg(bvo::HashCrc32::toHexaString(crc32(changed)), bvo::HashCrc32::toHexaString(crc32(text)));
    // Half a stream is still a valid beginning, so every decode() succeeds. finalize() must then
    // name the truncation, not a checksum mismatch.
    QTest::newRow("deflate stream cut short") << good.left(good.size() / 2) << false
                                              << "Inflate :  stream truncated" << "inflating failed: stream truncated";
}

void tst_OsmeroPackFileReader::failsFinalCheck()
{
    QFETCH(QByteArray, packed);
    QFETCH(bool, withCrc);
    QFETCH(QString, log);
    QFETCH(QString, reason);

    // Must stay the same as text in the data function, because the expected reasons there contain
    // its MD5 and CRC-32.
    const QByteArray text = QByteArray("0123456789abcdef").repeated(1000);
    LogCapture capture;
    WriteSink sink;
    OsmeroPackFileReader reader(header(text, packed, {OsmeroPack::ZipCompression},
                                       withCrc ? crc32(text) : 0),
                                &WriteSink::write, &sink, QByteArray());
    QVERIFY(reader.init());
    // Feeding must succeed in every row, which shows that the fault is found by finalize() and not
    // earlier.
    QVERIFY(feed(reader, packed, 512));
    QVERIFY(!reader.finalize());
    QVERIFY(reader.isFinished());
    QVERIFY(!reader.isSuccess());
    QVERIFY2(capture.contains(log, 5), qPrintable(capture.messages().join('\n')));
    QCOMPARE(reader.errorString(), reason);
}

void tst_OsmeroPackFileReader::refusesUnknownAlgorithm()
{
    LogCapture capture;
    WriteSink sink;
    // The cast makes an enum value the reader does not support, and init() has to refuse it before
    // any data arrives.
    OsmeroPack::Header h = header("x", "x", {OsmeroPack::CompressionAlgorithm(3)});
    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, QByteArray());
    QVERIFY(!reader.init());
    QVERIFY(reader.isFinished());
    // messages() gives a string list, so contains() wants a whole message to be equal, including
    // the two spaces after Format.
    QVERIFY2(capture.messages(5).contains("Format  ( 3 ) Not supported"),
             qPrintable(capture.messages().join('\n')));
    QCOMPARE(reader.errorString(), QStringLiteral("Format  ( 3 ) Not supported"));
}

void tst_OsmeroPackFileReader::deltaWithoutDictionary()
{
    LogCapture capture;
    WriteSink sink;
    OsmeroPack::Header h = header("x", "y", {OsmeroPack::ZipCompression,
                                             OsmeroPack::OpenVcDiffCompression});
    // The cast selects the constructor that takes a device, so this is a missing dictionary and
    // not an empty byte array.
    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, static_cast<QIODevice*>(nullptr));
    QVERIFY(!reader.init());
    const QStringList errors = capture.messages(5);
    QVERIFY2(errors.contains("No dictionary provided for dir/file.bin"), qPrintable(errors.join('\n')));
    QVERIFY2(errors.contains("Preparation of dictionary failed"), qPrintable(errors.join('\n')));
    // Two errors are logged, but errorString() keeps the specific one that names the entry, not
    // the general one about preparation.
    QCOMPARE(reader.errorString(), QStringLiteral("No dictionary provided for dir/file.bin"));
}

void tst_OsmeroPackFileReader::dictionaryFromDevice_data()
{
    QTest::addColumn<bool>("asFile");
    QTest::newRow("file: mapped") << true;
    QTest::newRow("buffer: read whole") << false;
}

void tst_OsmeroPackFileReader::dictionaryFromDevice()
{
    QFETCH(bool, asFile);
    const QByteArray old = pseudoRandom(100000, 3);
    QByteArray updated = old;
    updated.insert(40000, "inserted text");
    const QByteArray packed = rawDeflate(Xdelta3Runner::encode(old, updated));
    // Deflating an empty delta still gives a few bytes, so isEmpty() would not notice that xdelta3
    // had failed.
    QVERIFY2(packed.size() > 8, "xdelta3 failed");

    // Declared before the file, so it is destroyed after it, and the directory is removed only
    // once the file is closed.
    QTemporaryDir dir;
    QFile file(dir.filePath("dictionary"));
    QBuffer buffer;
    buffer.setData(old);
    // Neither device is opened here; the reader has to open the one it is given.
    QIODevice* device = &buffer;
    if (asFile) {
        QVERIFY(writeFile(file.fileName(), old));
        device = &file;
    }

    LogCapture capture;
    WriteSink sink;
    {
        OsmeroPackFileReader reader(header(updated, packed, {OsmeroPack::ZipCompression,
                                                            OsmeroPack::OpenVcDiffCompression},
                                           crc32(updated)),
                                    &WriteSink::write, &sink, device);
        // The reader lives in an inner scope so that the checks below also cover what its
        // destructor does to the device and to the log.
        QVERIFY(reader.init());
        QVERIFY(feed(reader, packed, 1000));
        QVERIFY(reader.finalize());
    }
    QVERIFY(sink.bytes == updated);
    const bool readWhole =
        capture.contains("Dictionary mapping failed - loading all data in memory", 4);
    // A QFile can be mapped into memory, a QBuffer cannot. The log message is the only outward
    // sign of which way was taken, since the decoded bytes are the same.
    QCOMPARE(readWhole, !asFile);
    QVERIFY2(device->isOpen(), "the reader must not close the dictionary device");
    QVERIFY(!capture.contains("potential memory leak"));
}

void tst_OsmeroPackFileReader::deltaTargetLimitIsSizePlus10_data()
{
    QTest::addColumn<int>("shortBy");
    QTest::addColumn<bool>("accepted");
    // The target is 23000 bytes. Announced as 22990, its limit is 23000 and it just fits;
    // announced as 22989, the limit is 22999 and it is one byte too long.
    QTest::newRow("announced 10 short: within the limit") << 10 << true;
    QTest::newRow("announced 11 short: refused") << 11 << false;
}

void tst_OsmeroPackFileReader::deltaTargetLimitIsSizePlus10()
{
    QFETCH(int, shortBy);
    QFETCH(bool, accepted);
    const QByteArray old = pseudoRandom(20000, 5);
    const QByteArray updated = old + pseudoRandom(3000, 6);
    const QByteArray delta = Xdelta3Runner::encode(old, updated);
    QVERIFY2(!delta.isEmpty(), "xdelta3 failed");

    OsmeroPack::Header h = header(updated, delta, {OsmeroPack::OpenVcDiffCompression});
    h.size -= quint32(shortBy);
    WriteSink sink;
    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, old);
    // Leaves the size limit to decide the outcome, without a checksum having a say.
    reader.disableCheckSum();
    QVERIFY(reader.init());
    // The refusal may come from decode() or from finalize(); the test accepts either. The whole
    // delta goes in as one block.
    QCOMPARE(feed(reader, delta, int(delta.size())) && reader.finalize(), accepted);
    if (accepted)
        QVERIFY(sink.bytes == updated);
}

// Entries that announce little and decode to much, or end wrongly: each
// fails for its own reason, with the checksum switched off, before more
// than the announced size (plus the delta stage's 10 bytes) reaches the
// callback.
void tst_OsmeroPackFileReader::hostileEntries_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<Algorithms>("algorithms");
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<bool>("decoded"); // decode() succeeds; finalize() fails
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason"); // how the reader's errorString begins

    const QByteArray zeros(64 << 20, '\0');
    const QByteArray bomb = rawDeflate(zeros);
    const QByteArray old = pseudoRandom(20000, 5);
    // The target is the 20000 dictionary bytes plus 8 MiB of one repeated byte, so a small delta
    // stands for far more than the 100 bytes announced.
    const QByteArray delta = Xdelta3Runner::encode(old, old + QByteArray(8 << 20, 'x'));
    const QByteArray good = rawDeflate(pseudoRandom(100, 9)); // as announced
    QTest::newRow("deflate bomb") << bomb << Algorithms{OsmeroPack::ZipCompression} << QByteArray() << false
                                  << "Inflate :  output exceeds the announced 100 bytes"
                                  << "inflating failed: output exceeds the announced 100 bytes";
    // Inflate hands on its first block before the bomb outgrows the
    // announced size: the delta stage refuses that block first.
    QTest::newRow("deflate bomb before a delta")
        << bomb << Algorithms{OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression} << old << false
        << "OpenVcdiff : not a VCDIFF delta: bad magic bytes"
        << "VCDIFF decoding failed: not a VCDIFF delta: bad magic bytes";
    // The reason ends after the prefix because the rest is the decoder's own wording; the test
    // compares only the beginning.
    QTest::newRow("delta bomb") << delta << Algorithms{OsmeroPack::OpenVcDiffCompression} << old << false
                                << "OpenVcdiff : 'decode' failed" << "VCDIFF decoding failed: ";
    QTest::newRow("deflated delta bomb")
        << rawDeflate(delta) << Algorithms{OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression} << old
        << false << "OpenVcdiff : 'decode' failed" << "VCDIFF decoding failed: ";
    // A VCDIFF header and the first of two windows that each add 50 bytes:
    // a whole delta to the decoder, half the announced entry.
    const QByteArray window = QByteArray::fromHex("00393200320200") + QByteArray(50, 'w') + QByteArray::fromHex("0132");
    // decode() has no cause to object to a complete window, so only finalize() can compare the 50
    // bytes produced with the 100 announced.
    QTest::newRow("delta cut between two windows")
        << QByteArray::fromHex("d6c3c40000") + window << Algorithms{OsmeroPack::OpenVcDiffCompression} << old << true
        << "OpenVcdiff : target of 50 bytes, 100 announced"
        << "VCDIFF decoding failed: target of 50 bytes, 100 announced";
    QTest::newRow("bytes after the deflate stream")
        << good + "trailing" << Algorithms{OsmeroPack::ZipCompression} << QByteArray() << false
        << "Inflate :  data after the end of the stream" << "inflating failed: data after the end of the stream";
    QTest::newRow("deflate stream cut short")
        << good.left(good.size() / 2) << Algorithms{OsmeroPack::ZipCompression} << QByteArray() << true
        << "Inflate :  stream truncated" << "inflating failed: stream truncated";
}

void tst_OsmeroPackFileReader::hostileEntries()
{
    QFETCH(QByteArray, packed);
    QFETCH(Algorithms, algorithms);
    QFETCH(QByteArray, dictionary);
    QFETCH(bool, decoded);
    QFETCH(QString, log);
    QFETCH(QString, reason);
    QVERIFY2(!packed.isEmpty(), "fixture");

    // Every row announces 100 bytes, whatever its packed data decodes to. The sizes in the
    // expected messages depend on this number.
    OsmeroPack::Header h = header(QByteArray(100, 'x'), packed, algorithms);
    LogCapture capture;
    WriteSink sink;
    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, dictionary);
    reader.disableCheckSum();
    QVERIFY(reader.init());
    QCOMPARE(feed(reader, packed, 65536), decoded);
    // When decode() has already failed, finalize() is not needed: the reader must be finished and
    // unsuccessful by itself.
    if (decoded)
        QVERIFY(!reader.finalize());
    QVERIFY(reader.isFinished() && !reader.isSuccess());
    // 110 is the announced 100 plus the 10 bytes of slack in the delta stage. It bounds what
    // reached the callback before the failure, so a bomb cannot flood the receiver.
    QVERIFY2(sink.bytes.size() <= 110, qPrintable(QString::number(sink.bytes.size())));
    QVERIFY2(capture.messages(5).contains(log), qPrintable(capture.messages(5).join('\n')));
    QVERIFY2(reader.errorString().startsWith(reason), qPrintable(reader.errorString()));
}

void tst_OsmeroPackFileReader::callsOutOfOrder()
{
    WriteSink sink;
    const OsmeroPack::Header h = header("abc", "abc", {OsmeroPack::NoCompression});

    OsmeroPackFileReader noCallback(h, nullptr, &sink, QByteArray());
    QVERIFY(!noCallback.init());
    QVERIFY2(noCallback.isFinished() && !noCallback.isSuccess(), "a failed init leaves it failed");

    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, QByteArray());
    // Calls made too early are refused but do no lasting harm, as the init() below still succeeds.
    // A failed init(), as above, is final.
    QVERIFY2(!reader.finalize(), "finalize before init");
    QVERIFY2(!reader.decode("abc", 3), "decode before init");
    QVERIFY(reader.init());
    QVERIFY2(!reader.init(), "second init");
    QVERIFY2(!reader.isFinished(), "second init changed the state");
    // A block of 0 bytes succeeds without reaching the callback, so the sink has recorded nothing
    // yet.
    QVERIFY2(reader.decode("abc", 0), "0 bytes are accepted");
    QCOMPARE(sink.blocks.size(), 0);
    QVERIFY(reader.decode("abc", 3));
    QVERIFY(reader.finalize());
    QVERIFY2(!reader.finalize(), "second finalize");
    QCOMPARE(sink.bytes, QByteArray("abc"));
}

void tst_OsmeroPackFileReader::refusedBlockFailsTheReader()
{
    WriteSink sink;
    // The sink now refuses what it is given, and that refusal has to come back as a failed
    // decode().
    sink.accept = false;
    OsmeroPackFileReader reader(header("abcdef", "abcdef", {}), &WriteSink::write, &sink, QByteArray());
    QVERIFY(reader.init());
    QVERIFY(!reader.decode("abc", 3));
    QVERIFY(reader.isFinished());
    // The count is taken after the first failure, so the test does not depend on whether the sink
    // records a block it refuses. What matters is that the callback is not called again.
    const int calls = sink.blocks.size();
    QVERIFY(!reader.decode("def", 3));
    QCOMPARE(sink.blocks.size(), calls);
    QVERIFY(!reader.finalize());
}

void tst_OsmeroPackFileReader::emptyEntry()
{
    WriteSink sink;
    OsmeroPackFileReader reader(header(QByteArray(), QByteArray(), {}), &WriteSink::write, &sink,
                                QByteArray());
    QVERIFY(reader.init());
    // With nothing announced and nothing packed, surplus input is accepted and dropped, and the
    // callback is never called.
    QVERIFY(reader.decode("abc", 3));
    QVERIFY(reader.finalize());
    QCOMPARE(sink.blocks.size(), 0);
    // Unlike other entries, an empty one stays unfinished after a successful finalize(). Callers
    // must go by the return value here and not wait for isFinished().
    QVERIFY(!reader.isFinished());
}

void tst_OsmeroPackFileReader::emptyPackedDataWithSizeIsAnError()
{
    LogCapture capture;
    WriteSink sink;
    OsmeroPack::Header h = header("hello", QByteArray(), {OsmeroPack::ZipCompression});
    OsmeroPackFileReader reader(h, &WriteSink::write, &sink, QByteArray());
    // An entry without packed bytes is valid only if its size is 0 too. Here "hello" announces 5,
    // so init() fails, and the later calls must fail as well.
    QVERIFY2(!reader.init(), "5 bytes announced, none packed");
    QVERIFY(!reader.decode("abc", 3));
    QVERIFY(!reader.finalize());
    QVERIFY(!reader.isSuccess());
    QVERIFY(capture.contains("has no packed bytes", 5));
    QCOMPARE(reader.errorString(), QStringLiteral("Entry dir/file.bin has no packed bytes for 5 bytes"));
}

// Supplies a main() that runs the slots without a GUI application. As the Q_OBJECT class is
// defined in a .cpp file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_OsmeroPackFileReader)
#include "tst_OsmeroPackFileReader.moc"
