/*
 * Checks the streaming decoder against deltas from xdelta3, from our own encoder and from windows
 * built byte by byte with varint, header and window. Valid deltas must give the expected target
 * however they are cut into chunks; broken ones must fail with an exact message. A decode follows
 * one order: StartDecoding, then any limits, DecodeChunkToInterface and FinishDecoding. The
 * hand-made, chunked and broken rows are run again through BytesSource, which hands out the
 * dictionary by copy calls instead of as one buffer and counts requests beyond its end.
 */
#include "DeltaFixtures.h"

#include <vcdiff/DictionarySource.h>
#include <vcdiff/StringOutput.h>
#include <vcdiff/VCDiffStreamingDecoder.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace DeltaFixtures;

namespace {

// Writes seven bits a byte, highest group first, with the high bit set on every byte but the last.
// 300 gives 0x82 0x2C: its low seven bits are 44, and the remaining 2 is prepended with the high
// bit. Zero still takes one byte.
QByteArray varint(quint64 value)
{
    QByteArray bytes(1, char(value & 0x7f));
    while (value >>= 7)
        bytes.prepend(char(0x80 | (value & 0x7f)));
    return bytes;
}

// The result is five bytes long, and tests rely on it: kHello.mid(5) drops a good header so that a
// broken one can take its place.
QByteArray header(char version = 0, char indicator = 0)
{
    return QByteArray("\xD6\xC3\xC4", 3) + version + indicator;
}

// One window; segment holds the source segment's size and position when the
// indicator asks for one, checksum the bytes that follow the section lengths.
QByteArray window(quint8 indicator, const QByteArray& segment, quint64 targetLength,
                  const QByteArray& data, const QByteArray& instructions,
                  const QByteArray& addresses, const QByteArray& checksum = QByteArray(),
                  char deltaIndicator = 0)
{
    // The length in front of the body counts all that follows it, so it is taken from the finished
    // body and stays right in rows that break something else. For kHello the body is five one-byte
    // fields, five data bytes and one instruction: 11 bytes.
    const QByteArray body = varint(targetLength) + deltaIndicator + varint(quint64(data.size()))
                            + varint(quint64(instructions.size())) + varint(quint64(addresses.size()))
                            + checksum + data + instructions + addresses;
    return char(indicator) + segment + varint(quint64(body.size())) + body;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result += char(v);
    return result;
}

// Default code table opcodes used below.
constexpr int kRun = 0;
// add(5) is 6. add(0) gives 1, the opcode whose size follows as an integer; it serves for
// additions longer than 17 bytes.
int add(int size) { return 1 + size; }            // sizes 1..17
// copySelf(4) is 20 and copySelf(10) is 26. A size of 3 would give 19, which is kCopySelfSized, so
// three-byte copies must use that opcode and write their size.
int copySelf(int size) { return 19 + size - 3; }  // sizes 4..18, address mode SELF
constexpr int kCopySelfSized = 19;                // size follows

// Bits of the window indicator. The first two each announce a segment and exclude one another; the
// third can be set without a segment.
constexpr quint8 kSource = 0x01;
constexpr quint8 kTarget = 0x02;
constexpr quint8 kChecksum = 0x04;

// The cast to quint8 matters where char is signed, as bytes from 0x80 up would be added as
// negative numbers. For "hello" a ends at 533 (0x0215) and b at 1580 (0x062C), which gives
// 0x062C0215, the four checksum bytes spelled out in the xdelta3 row below.
quint32 adler32(const QByteArray& data)
{
    quint32 a = 1, b = 0;
    for (char c : data) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Header and one window, 18 bytes together. Other rows cut it short, append to it or swap its
// header.
const QByteArray kHello = header() + window(0, {}, 5, "hello", bytes({add(5)}), {});

struct Result
{
    bool ok;
    std::string target;
};

Result decodeWhole(const QByteArray& dictionary, const QByteArray& delta)
{
    Result result;
    result.ok = DeltaFixtures::decode(dictionary, delta.toStdString(), result.target);
    return result;
}

// A dictionary given copy by copy, as a file read in blocks gives it; it
// fails every copy from the failFrom-th on (none when negative).
class BytesSource : public vcdiff::DictionarySource
{
public:
    explicit BytesSource(const QByteArray& bytes, int failFrom = -1) : m_bytes(bytes), m_failFrom(failFrom) {}

    uint64_t size() const override { return uint64_t(m_bytes.size()); }
    bool copy(uint64_t position, size_t count, char* to) override
    {
        // The position is checked first, so size() - position cannot wrap, and no sum is formed
        // that a huge count could overflow. With 10 bytes, position 5 and count 4 pass because 4
        // is not above 5.
        if (position > size() || count > size() - position) {
            ++outside;
            return false;
        }
        // copies moves only when failFrom is set, and requests outside the dictionary have already
        // returned, so they don't use up a permitted copy.
        if (m_failFrom >= 0 && copies++ >= m_failFrom)
            return false;
        memcpy(to, m_bytes.constData() + position, count);
        return true;
    }

    int copies = 0;
    int outside = 0; // copies asked beyond size()

private:
    QByteArray m_bytes;
    int m_failFrom;
};

struct SourceResult
{
    bool ok;
    std::string target;
    vcdiff::VCDiffError error;
    QByteArray reason;
    int outside;
};

SourceResult decodeFromSource(const QByteArray& dictionary, const QByteArray& delta, int failFrom = -1)
{
    // Declared before the decoder and so destroyed after it: the decoder gets a pointer to it and
    // asks for copies later, while it decodes.
    BytesSource source(dictionary, failFrom);
    vcdiff::VCDiffStreamingDecoder decoder;
    SourceResult result;
    vcdiff::StringOutput out(result.target);
    decoder.StartDecoding(&source);
    result.ok = decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out)
                && decoder.FinishDecoding();
    result.error = decoder.ErrorCode();
    result.reason = decoder.ErrorMessage();
    result.outside = source.outside;
    return result;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows made by the slot of the same name
// with _data added.
class tst_VCDiffStreamingDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodesXdelta3Deltas_data();
    void decodesXdelta3Deltas();
    void decodesHandMadeDeltas_data();
    void decodesHandMadeDeltas();
    void chunkedDecodeEqualsWholeDecode_data();
    void chunkedDecodeEqualsWholeDecode();
    void rejectsHostileDeltas_data();
    void rejectsHostileDeltas();
    void enforcesTargetLimits_data();
    void enforcesTargetLimits();
    void refusesChunksAfterFailure();
    void targetWindowsReachBackOneWindowSize_data();
    void targetWindowsReachBackOneWindowSize();
    void decodesFromDictionarySource_data();
    void decodesFromDictionarySource();
    void sourceDecodeEqualsWholeDecode_data();
    void sourceDecodeEqualsWholeDecode();
    void rejectsHostileDeltasFromSource_data();
    void rejectsHostileDeltasFromSource();
    void failsWhenDictionaryUnreadable();
};

void tst_VCDiffStreamingDecoder::decodesXdelta3Deltas_data()
{
    addPairRows();
}

void tst_VCDiffStreamingDecoder::decodesXdelta3Deltas()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, target);
    QVERIFY2(Xdelta3Runner::available(), "xdelta3 is not installed");
    // Without -n xdelta3 adds its own Adler-32 to each window, which we check
    // too; on the smaller pairs only, as each xdelta3 run clears large tables.
    QStringList variants{"-n"};
    // Judged by the dictionary's size, so among the shared rows only the 9 MiB one skips the
    // second run.
    if (dictionary.size() < 1024 * 1024)
        variants << "-q";
    for (const QString& checksum : variants) {
        QString error;
        const QByteArray delta = Xdelta3Runner::encode(dictionary, target, {checksum}, &error);
        QVERIFY2(!delta.isEmpty(), qPrintable(error));

        const Result result = decodeWhole(dictionary, delta);
        QVERIFY2(result.ok, qPrintable("our decoder refused xdelta3's delta made with " + checksum));
        QVERIFY2(result.target == target.toStdString(),
                 qPrintable("decoded target differs, delta made with " + checksum));
    }
}

void tst_VCDiffStreamingDecoder::decodesHandMadeDeltas_data()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("delta");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("header only: empty target") << QByteArray() << header() << QByteArray();
    QTest::newRow("add") << QByteArray() << kHello << QByteArray("hello");
    // The size follows the opcode, and a RUN takes a single data byte however long it is.
    QTest::newRow("run") << QByteArray()
                         << header() + window(0, {}, 5, "q", bytes({kRun, 5}), {})
                         << QByteArray("qqqqq");
    // Without a segment, address 0 is the window's own first byte. The copy of 10 starts when only
    // 2 bytes exist, so it has to read bytes it has just written; copying them as one block would
    // not give the pattern. 2 + 10 makes the window's 12.
    QTest::newRow("overlapping self-copy")
        << QByteArray() << header() + window(0, {}, 12, "ab", bytes({add(2), copySelf(10)}), bytes({0}))
        << QByteArray("abababababab");
    // Addresses run through the segment first and then through the window's target: 0 to 2 are
    // "xyz", 3 is the first byte written. Copying 7 from address 0 reads the three source bytes
    // and then four of its own output.
    QTest::newRow("copy from source runs on into target")
        << QByteArray("xyz")
        << header() + window(kSource, bytes({3, 0}), 7, {}, bytes({kCopySelfSized, 7}), bytes({0}))
        << QByteArray("xyzxyzx");
    // The segment is 4 bytes at position 5. Address 0 counts from the segment's start, so it means
    // dictionary offset 5.
    QTest::newRow("source segment inside dictionary")
        << QByteArray("0123456789")
        << header() + window(kSource, bytes({4, 5}), 4, {}, bytes({copySelf(4)}), bytes({0}))
        << QByteArray("5678");
    // The segment comes from the target decoded so far: 3 bytes at position 1 of "hello" are
    // "ell". The "!" of this window sits behind them, at address 3.
    QTest::newRow("target window copies earlier target")
        << QByteArray()
        << kHello + window(kTarget, bytes({3, 1}), 4, "!", bytes({add(1), kCopySelfSized, 3}), bytes({0}))
        << QByteArray("hello!ell");
    // With the standard header the checksum is four plain bytes, highest first; the interleaved
    // rows write it as a variable-length integer.
    QTest::newRow("standard with xdelta3's checksum")
        << QByteArray()
        << header() + window(kChecksum, {}, 5, "hello", bytes({add(5)}), {}, QByteArray("\x06\x2c\x02\x15", 4))
        << QByteArray("hello");
    // The data and address sections stay empty. Each opcode is followed by what it needs: the ADD
    // by its two bytes, the COPY by its address 0.
    QTest::newRow("interleaved")
        << QByteArray()
        << header('S') + window(0, {}, 12, {}, bytes({add(2), 'a', 'b', copySelf(10), 0}), {})
        << QByteArray("abababababab");
    QTest::newRow("interleaved with checksum")
        << QByteArray()
        << header('S') + window(kChecksum, {}, 5, {}, QByteArray(1, char(add(5))) + "hello", {},
                                varint(adler32("hello")))
        << QByteArray("hello");
}

void tst_VCDiffStreamingDecoder::decodesHandMadeDeltas()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    QFETCH(QByteArray, expected);
    const Result result = decodeWhole(dictionary, delta);
    QVERIFY2(result.ok, "a valid delta was refused");
    QCOMPARE(QByteArray::fromStdString(result.target), expected);
}

void tst_VCDiffStreamingDecoder::chunkedDecodeEqualsWholeDecode_data()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("delta");

    const QByteArray dictionary = wordBytes(48 * 1024, 11);
    const QByteArray target = edited(dictionary, 40, 12);
    // Small windows so that split points fall in every part of several windows.
    QString error;
    // Our encoder is fed in steps of the same 16384 bytes below. The inputs are small because the
    // test decodes the whole delta once for each possible split.
    const QByteArray xdelta3Delta = Xdelta3Runner::encode(dictionary, target, {"-n", "-W", "16384"}, &error);
    QVERIFY2(!xdelta3Delta.isEmpty(), qPrintable(error));
    QTest::newRow("xdelta3, standard") << dictionary << xdelta3Delta;

    vcdiff::HashedDictionary hashed(dictionary.constData(), size_t(dictionary.size()));
    QVERIFY(hashed.Init());
    vcdiff::VCDiffStreamingEncoder encoder(
        &hashed, vcdiff::VCD_FORMAT_INTERLEAVED | vcdiff::VCD_FORMAT_CHECKSUM, true);
    std::string delta;
    vcdiff::StringOutput out(delta);
    QVERIFY(encoder.StartEncodingToInterface(&out));
    for (int at = 0; at < target.size(); at += 16384)
        QVERIFY(encoder.EncodeChunkToInterface(target.constData() + at,
                                               size_t(qMin(16384, target.size() - at)), &out));
    QVERIFY(encoder.FinishEncodingToInterface(&out));
    QTest::newRow("ours, interleaved with checksums") << dictionary << QByteArray::fromStdString(delta);
}

void tst_VCDiffStreamingDecoder::chunkedDecodeEqualsWholeDecode()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    const Result whole = decodeWhole(dictionary, delta);
    QVERIFY2(whole.ok, "whole decode failed");

    // Both ends are included, so the first chunk is empty once and the second chunk once; empty
    // chunks must be accepted. A delta of n bytes costs n + 1 full decodes.
    for (int split = 0; split <= delta.size(); ++split) {
        vcdiff::VCDiffStreamingDecoder decoder;
        std::string target;
        vcdiff::StringOutput out(target);
        decoder.StartDecoding(dictionary.constData(), size_t(dictionary.size()));
        // Stopping in the middle of a window is no error yet; whether the delta is complete is
        // decided by FinishDecoding.
        QVERIFY(decoder.DecodeChunkToInterface(delta.constData(), size_t(split), &out));
        QVERIFY(decoder.DecodeChunkToInterface(delta.constData() + split,
                                               size_t(delta.size() - split), &out));
        QVERIFY2(decoder.FinishDecoding(), qPrintable(QString("split at %1").arg(split)));
        QVERIFY2(target == whole.target, qPrintable(QString("split at %1").arg(split)));
    }

    vcdiff::VCDiffStreamingDecoder decoder;
    std::string target;
    vcdiff::StringOutput out(target);
    decoder.StartDecoding(dictionary.constData(), size_t(dictionary.size()));
    // The chunk is the loop variable itself, gone after each pass. The decoder must keep its own
    // copy of bytes it still needs, or the later ones would be read from dead storage.
    for (char byte : delta)
        QVERIFY(decoder.DecodeChunkToInterface(&byte, 1, &out));
    QVERIFY(decoder.FinishDecoding());
    QVERIFY2(target == whole.target, "byte-by-byte decode differs");
}

// Messages are compared exactly, so a new row should break one rule only; with two, the result
// depends on which check comes first. The rows also run against a BytesSource, where the same
// messages are expected.
void tst_VCDiffStreamingDecoder::rejectsHostileDeltas_data()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("delta");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray abc("abc");
    QTest::newRow("empty input") << abc << QByteArray() << QByteArray("the delta ends inside its header");
    QTest::newRow("truncated header") << abc << header().left(4)
        << QByteArray("the delta ends inside its header");
    QTest::newRow("truncated window") << abc << kHello.left(kHello.size() - 1)
        << QByteArray("the delta ends inside a window");
    QTest::newRow("bad magic") << abc << QByteArray("\xD6\xC3\xC5\x00\x00", 5) + kHello.mid(5)
        << QByteArray("not a VCDIFF delta: bad magic bytes");
    QTest::newRow("unknown version") << abc << header(1) + kHello.mid(5)
        << QByteArray("unknown VCDIFF version");
    // The header bit announces one more byte naming the compressor, hence the extra char before
    // the window.
    QTest::newRow("secondary compressor") << abc << header(0, 0x01) + char(2) + kHello.mid(5)
        << QByteArray("secondary compressors are not supported");
    QTest::newRow("custom code table") << abc << header(0, 0x02) + kHello.mid(5)
        << QByteArray("custom code tables are not supported");
    QTest::newRow("compressed sections")
        << abc << header() + window(0, {}, 5, "hello", bytes({add(5)}), {}, {}, 0x01)
        << QByteArray("compressed sections are not supported");
    QTest::newRow("unknown window bit") << abc << header() + window(0x08, {}, 5, "hello", bytes({add(5)}), {})
        << QByteArray("unknown bits in a window indicator");
    QTest::newRow("source and target bits") << abc
                                            << header() + window(kSource | kTarget, bytes({1, 0}), 1, {},
                                                                 bytes({kCopySelfSized, 1}), bytes({0}))
        << QByteArray("a window names both a source and a target segment");
    // Four bytes from position 0 end one byte past the three-byte dictionary.
    QTest::newRow("segment past dictionary")
        << abc << header() + window(kSource, bytes({4, 0}), 4, {}, bytes({copySelf(4)}), bytes({0}))
        << QByteArray("a source segment lies outside the dictionary");
    QTest::newRow("segment position past dictionary")
        << abc << header() + window(kSource, bytes({1, 3}), 1, {}, bytes({kCopySelfSized, 1}), bytes({0}))
        << QByteArray("a source segment lies outside the dictionary");
    // Size and position are both 2^63 - 1. Their sum is negative in signed 64-bit arithmetic, so a
    // bound check built on such a sum would let the segment through.
    QTest::newRow("segment size overflows")
        << abc << header() + window(kSource, varint(~quint64(0) >> 1) + varint(~quint64(0) >> 1), 1, {},
                                    bytes({kCopySelfSized, 1}), bytes({0}))
        << QByteArray("a source segment lies outside the dictionary");
    // The segment takes addresses 0 to 2, and 3 is the first target byte, which does not exist
    // yet. A copy may run on into the target, but it may not start at a byte still to be written.
    QTest::newRow("address not yet written")
        << abc << header() + window(kSource, bytes({3, 0}), 4, {}, bytes({copySelf(4)}), bytes({3}))
        << QByteArray("a COPY address is missing or not yet written");
    QTest::newRow("address far past source")
        << abc << header() + window(kSource, bytes({3, 0}), 4, {}, bytes({copySelf(4)}), varint(1u << 30))
        << QByteArray("a COPY address is missing or not yet written");
    // This is the first window, so there is no decoded target for even a one-byte segment.
    QTest::newRow("target segment before any target")
        << abc << header() + window(kTarget, bytes({1, 0}), 1, {}, bytes({kCopySelfSized, 1}), bytes({0}))
        << QByteArray("a target segment lies outside the decoded target");
    QTest::newRow("add past window") << abc << header() + window(0, {}, 2, "hello", bytes({add(5)}), {})
        << QByteArray("an instruction runs past the end of its window");
    QTest::newRow("window longer than its instructions")
        << abc << header() + window(0, {}, 10, "hello", bytes({add(5)}), {})
        << QByteArray("a window's instructions end before its target does");
    // The ADD fills the window with 2 of the 3 data bytes. The target is complete, yet the unused
    // byte must still cause a refusal.
    QTest::newRow("data left over") << abc << header() + window(0, {}, 2, "abc", bytes({add(2)}), {})
        << QByteArray("a window has data or addresses left over");
    QTest::newRow("add data missing") << abc << header() + window(0, {}, 5, "hel", bytes({add(5)}), {})
        << QByteArray("an ADD has fewer data bytes than its size");
    QTest::newRow("size over the maximum")
        << abc << header() + window(0, {}, quint64(1) << 40, "hello", bytes({add(5)}), {})
        << QByteArray("a window is larger than the maximum window size");
    // No body follows, so the refusal has to come from the length alone. A decoder that waited for
    // the body would report a delta ending inside a window instead.
    QTest::newRow("delta length over the limit") << abc << header() + char(0) + varint(quint64(1) << 40)
        << QByteArray("a window's delta is larger than the window size allows");
    // Twelve bytes carry 84 bits. The eleven 0xff bytes all say that more follows.
    QTest::newRow("integer overflows 64 bits")
        << abc << header() + char(0) + QByteArray(11, char(0xff)) + char(1)
        << QByteArray("an integer does not fit 64 bits");
    // A well-formed checksum, but of a text that differs in its last letter.
    QTest::newRow("corrupted checksum")
        << abc << header('S') + window(kChecksum, {}, 5, {}, QByteArray(1, char(add(5))) + "hello", {},
                                       varint(adler32("hellO")))
        << QByteArray("a window's checksum does not match its target");
    QTest::newRow("corrupted xdelta3 checksum")
        << abc << header() + window(kChecksum, {}, 5, "hello", bytes({add(5)}), {},
                                    QByteArray("\x06\x2c\x02\x16", 4))
        << QByteArray("a window's checksum does not match its target");
    // 2^33 is a valid integer in the delta, but too wide for an Adler-32.
    QTest::newRow("checksum over 32 bits")
        << abc << header('S') + window(kChecksum, {}, 5, {}, QByteArray(1, char(add(5))) + "hello", {},
                                       varint(quint64(1) << 33))
        << QByteArray("a window checksum does not fit 32 bits");
    // Windows follow one another without an end mark, so the extra zero is read as the indicator
    // of a next window that never comes.
    QTest::newRow("trailing garbage") << abc << kHello + char(0)
        << QByteArray("the delta ends inside a window");
}

void tst_VCDiffStreamingDecoder::rejectsHostileDeltas()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    QFETCH(QByteArray, reason);
    vcdiff::VCDiffStreamingDecoder decoder;
    std::string target;
    vcdiff::StringOutput out(target);
    decoder.StartDecoding(dictionary.constData(), size_t(dictionary.size()));
    // Some rows fail in the chunk call, the truncated ones only at the finish, so the two results
    // are taken together.
    const bool ok = decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out)
                    && decoder.FinishDecoding();
    QVERIFY2(!ok, "a hostile delta was accepted");
    QVERIFY(decoder.ErrorCode() != vcdiff::VCDiffError::None);
    QCOMPARE(QByteArray(decoder.ErrorMessage()), reason);
}

void tst_VCDiffStreamingDecoder::enforcesTargetLimits_data()
{
    QTest::addColumn<int>("maxFile");
    QTest::addColumn<int>("maxWindow");
    QTest::addColumn<bool>("accepted");

    // Two windows of five bytes each.
    QTest::newRow("within both") << 10 << 5 << true;
    // The limits are inclusive: 5 + 5 bytes pass at 10, while at 9 the second window goes over.
    QTest::newRow("file over the maximum") << 9 << 5 << false;
    QTest::newRow("window over the maximum") << 10 << 4 << false;
}

void tst_VCDiffStreamingDecoder::enforcesTargetLimits()
{
    QFETCH(int, maxFile);
    QFETCH(int, maxWindow);
    QFETCH(bool, accepted);
    const QByteArray delta = kHello + window(0, {}, 5, "world", bytes({add(5)}), {});
    vcdiff::VCDiffStreamingDecoder decoder;
    std::string target;
    vcdiff::StringOutput out(target);
    decoder.StartDecoding(nullptr, 0);
    // Set after StartDecoding and before the first chunk, so that they already hold for the first
    // window.
    QVERIFY(decoder.SetMaximumTargetFileSize(size_t(maxFile)));
    QVERIFY(decoder.SetMaximumTargetWindowSize(size_t(maxWindow)));
    const bool ok = decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out)
                    && decoder.FinishDecoding();
    QCOMPARE(ok, accepted);
    // A refused delta may leave the first window's output behind, so only its size is bounded
    // here.
    if (accepted)
        QCOMPARE(QByteArray::fromStdString(target), QByteArray("helloworld"));
    else
        QVERIFY2(target.size() <= size_t(maxFile), "output beyond the allowed size");
}

void tst_VCDiffStreamingDecoder::refusesChunksAfterFailure()
{
    vcdiff::VCDiffStreamingDecoder decoder;
    std::string target;
    vcdiff::StringOutput out(target);
    QVERIFY2(!decoder.DecodeChunkToInterface(kHello.constData(), size_t(kHello.size()), &out),
             "decoded before StartDecoding");
    QCOMPARE(decoder.ErrorCode(), vcdiff::VCDiffError::Misuse);
    decoder.StartDecoding(nullptr, 0);
    QCOMPARE(decoder.ErrorCode(), vcdiff::VCDiffError::None);
    // Four bytes suffice: the version is refused before the header's fifth byte arrives.
    QVERIFY(!decoder.DecodeChunkToInterface("\xD6\xC3\xC4\x09", 4, &out));
    // These bytes form a valid window, so only the remembered failure can be the reason to refuse
    // them.
    QVERIFY2(!decoder.DecodeChunkToInterface(kHello.constData() + 5, size_t(kHello.size() - 5), &out),
             "a chunk was taken after a failure");
    QVERIFY(!decoder.FinishDecoding());
    QVERIFY(target.empty());
    // The first failure is the one reported.
    QCOMPARE(decoder.ErrorCode(), vcdiff::VCDiffError::BadHeader);
    QCOMPARE(QByteArray(decoder.ErrorMessage()), QByteArray("unknown VCDIFF version"));

    // A fresh start recovers, and VCD_TARGET windows can be forbidden.
    const QByteArray delta =
        kHello + window(kTarget, bytes({5, 0}), 5, {}, bytes({kCopySelfSized, 5}), bytes({0}));
    decoder.StartDecoding(nullptr, 0);
    decoder.SetAllowVcdTarget(false);
    QVERIFY(!decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out));
    QCOMPARE(decoder.ErrorCode(), vcdiff::VCDiffError::Unsupported);
    decoder.StartDecoding(nullptr, 0);
    decoder.SetAllowVcdTarget(true);
    // The refused decode may already have written "hello" from its first window into this string,
    // which is used again.
    target.clear();
    QVERIFY(decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out));
    QVERIFY(decoder.FinishDecoding());
    QCOMPARE(QByteArray::fromStdString(target), QByteArray("hellohello"));
}

void tst_VCDiffStreamingDecoder::targetWindowsReachBackOneWindowSize_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("reason");

    // Two windows of 1.5 MiB each; the decoder keeps the last 2 MiB (whole
    // blocks of 1 MiB), so target offsets from 1 MiB on.
    const int mib = 1024 * 1024;
    // An empty reason marks a row that must decode.
    QTest::newRow("inside the last window") << 2 * mib + mib / 2 << QByteArray();
    // The 100 bytes start 50 before the 2 MiB mark, so half of them lie on each side.
    QTest::newRow("across the history's wrap") << 2 * mib - 50 << QByteArray();
    // 3 MiB are decoded when the third window starts; less the 2 MiB kept, that leaves 1 MiB as
    // the first offset still available.
    QTest::newRow("oldest byte kept") << mib << QByteArray();
    QTest::newRow("one byte too far back")
        << mib - 1 << QByteArray("a target segment reaches back further than the maximum window size");
}

void tst_VCDiffStreamingDecoder::targetWindowsReachBackOneWindowSize()
{
    QFETCH(int, position);
    QFETCH(QByteArray, reason);
    const int windowSize = 3 * 512 * 1024;
    const QByteArray first = randomBytes(windowSize, 51), second = randomBytes(windowSize, 52);
    // add(0) is the opcode with its size behind it, here 1572864, written as 0xE0 0x80 0x00. The
    // third window copies its whole 100-byte segment from address 0, so its output is exactly the
    // bytes at position.
    const QByteArray delta =
        header() + window(0, {}, quint64(windowSize), first, char(add(0)) + varint(quint64(windowSize)), {})
        + window(0, {}, quint64(windowSize), second, char(add(0)) + varint(quint64(windowSize)), {})
        + window(kTarget, varint(100) + varint(quint64(position)), 100, {}, bytes({kCopySelfSized, 100}),
                 bytes({0}));

    vcdiff::VCDiffStreamingDecoder decoder;
    std::string target;
    vcdiff::StringOutput out(target);
    decoder.StartDecoding(nullptr, 0);
    QVERIFY(decoder.SetMaximumTargetWindowSize(size_t(windowSize)));
    const bool ok = decoder.DecodeChunkToInterface(delta.constData(), size_t(delta.size()), &out)
                    && decoder.FinishDecoding();
    // Compared before ok, so that a failing row shows the decoder's message. Without an error that
    // message is empty.
    QCOMPARE(QByteArray(decoder.ErrorMessage()), reason);
    QCOMPARE(ok, reason.isEmpty());
    if (ok)
        QVERIFY2(target.substr(size_t(2 * windowSize)) == (first + second).mid(position, 100).toStdString(),
                 "the target window copied other bytes");
}

void tst_VCDiffStreamingDecoder::decodesFromDictionarySource_data()
{
    decodesHandMadeDeltas_data();
}

void tst_VCDiffStreamingDecoder::decodesFromDictionarySource()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    QFETCH(QByteArray, expected);
    const SourceResult result = decodeFromSource(dictionary, delta);
    QVERIFY2(result.ok, result.reason.constData());
    QCOMPARE(QByteArray::fromStdString(result.target), expected);
    // The decoder must check bounds itself and not lean on the source's refusal, so even one
    // request beyond the end fails the test.
    QCOMPARE(result.outside, 0);
}

void tst_VCDiffStreamingDecoder::sourceDecodeEqualsWholeDecode_data()
{
    chunkedDecodeEqualsWholeDecode_data();
}

void tst_VCDiffStreamingDecoder::sourceDecodeEqualsWholeDecode()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    const Result whole = decodeWhole(dictionary, delta);
    QVERIFY2(whole.ok, "whole decode failed");
    const SourceResult result = decodeFromSource(dictionary, delta);
    QVERIFY2(result.ok, result.reason.constData());
    QVERIFY(result.target == whole.target);
    QCOMPARE(result.outside, 0);
}

void tst_VCDiffStreamingDecoder::rejectsHostileDeltasFromSource_data()
{
    rejectsHostileDeltas_data();
}

// The bounds come from the source's size as they come from the buffer's.
void tst_VCDiffStreamingDecoder::rejectsHostileDeltasFromSource()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, delta);
    QFETCH(QByteArray, reason);
    const SourceResult result = decodeFromSource(dictionary, delta);
    QVERIFY2(!result.ok, "a hostile delta was accepted");
    QCOMPARE(result.reason, reason);
    // Holds for broken deltas too: a bad segment or address has to be refused before the source is
    // asked.
    QCOMPARE(result.outside, 0);
}

void tst_VCDiffStreamingDecoder::failsWhenDictionaryUnreadable()
{
    const QByteArray dictionary("0123456789");
    // Two windows copying from the dictionary: the second one's copy fails.
    const QByteArray twice = window(kSource, bytes({4, 5}), 4, {}, bytes({copySelf(4)}), bytes({0}));
    const QByteArray delta = header() + twice + twice;
    // One copy call succeeds and the next fails. The test thus counts on the decoder fetching the
    // four bytes of a window in a single call.
    const SourceResult result = decodeFromSource(dictionary, delta, 1);
    QVERIFY2(!result.ok, "a copy the dictionary could not give was accepted");
    QCOMPARE(result.error, vcdiff::VCDiffError::Unreadable);
    QCOMPARE(result.reason, QByteArray("the dictionary could not be read"));
    // The window decoded before the failure is all that was written.
    QCOMPARE(QByteArray::fromStdString(result.target), QByteArray("5678"));
}

// Runs without a GUI. The moc output is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(tst_VCDiffStreamingDecoder)
#include "tst_VCDiffStreamingDecoder.moc"
