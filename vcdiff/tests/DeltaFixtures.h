/*
 * Builds reproducible dictionary and target bytes and runs them through the codec in one call. The
 * generators depend only on their arguments, so a failing row can be repeated exactly. addPairRows
 * turns their output into QTest rows, which test functions fetch by column name. encode and decode
 * keep the call order the codec needs: prepare the dictionary, start, pass the data, finish.
 */
#pragma once

// File pairs and helpers shared by the codec's tests.

#include <vcdiff/HashedDictionary.h>
#include <vcdiff/StringOutput.h>
#include <vcdiff/VCDiffStreamingDecoder.h>
#include <vcdiff/VCDiffStreamingEncoder.h>

#include <TestFiles.h>
#include <Xdelta3Runner.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <random>
#include <string>

namespace DeltaFixtures {

inline QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (int i = 0; i < size; i += 4) {
        const quint32 word = generator();
        // The last word is cut to what remains: for size 5 the second pass has i = 4 and copies 1
        // byte, so nothing lands past the end.
        std::memcpy(out + i, &word, size_t(qMin(4, size - i)));
    }
    return bytes;
}

// Text-like bytes: words drawn from a small vocabulary, so that matches are
// short and many.
inline QByteArray wordBytes(int size, unsigned seed)
{
    static const char* const words[] = {"update ", "package ", "game ", "file ", "delta ",
                                        "window ", "copy ", "source ", "target ", "\n"};
    std::mt19937 generator(seed);
    QByteArray bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size)
        bytes += words[generator() % 10];
    // The loop ends with the first word that reaches size. The longest word has 8 bytes, so up to
    // 7 bytes too many are cut off here, possibly in mid-word.
    bytes.truncate(size);
    return bytes;
}

// Scattered edits: replaced, inserted and deleted stretches.
inline QByteArray edited(QByteArray bytes, int edits, unsigned seed)
{
    std::mt19937 generator(seed);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const int at = int(generator() % unsigned(bytes.size()));
        const int length = int(generator() % 64);
        switch (generator() % 3) {
        // Near the end fewer than length old bytes remain to be replaced, but length new ones
        // still go in, so the array can grow here.
        case 0: bytes.replace(at, length, randomBytes(length, generator())); break;
        // The added 1 makes sure that an insertion inserts something even when length is 0.
        case 1: bytes.insert(at, randomBytes(length + 1, generator())); break;
        default: bytes.remove(at, length); break;
        }
    }
    return bytes;
}

// The table of dictionary/target pairs most codec tests run over.
inline void addPairRows()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("target");

    const QByteArray base = randomBytes(300 * 1024, 1);
    const QByteArray text = wordBytes(200 * 1024, 2);
    QTest::newRow("identical") << base << base;
    QTest::newRow("appended") << base << base + randomBytes(5000, 3);
    QTest::newRow("inserted") << base
                              << base.left(1000) + randomBytes(777, 4) + base.mid(1000);
    // Leaves out bytes 5000 to 89999, 85000 in all.
    QTest::newRow("deleted") << base << base.left(5000) + base.mid(90000);
    QTest::newRow("scattered edits") << base << edited(base, 200, 5);
    QTest::newRow("text with edits") << text << edited(text, 300, 6);
    QTest::newRow("unrelated random") << base << randomBytes(100 * 1024, 7);
    QTest::newRow("runs") << base << QByteArray(70000, 'z') + base.left(3000) + QByteArray(9, '\0');
    QTest::newRow("empty target") << base << QByteArray();
    QTest::newRow("empty dictionary") << QByteArray() << text.left(50000);
    QTest::newRow("tiny") << QByteArray("abc") << QByteArray("abcabcabx");
    const QByteArray large = randomBytes(9 * 1024 * 1024, 8);
    QTest::newRow("larger than a window") << large << edited(large, 50, 9);
}

inline bool encode(const QByteArray& dictionary, const QByteArray& target,
                   vcdiff::VCDiffFormatExtensionFlags flags, bool targetMatches, std::string& delta)
{
    vcdiff::HashedDictionary hashed(dictionary.constData(), size_t(dictionary.size()));
    if (!hashed.Init())
        return false;
    vcdiff::VCDiffStreamingEncoder encoder(&hashed, flags, targetMatches);
    vcdiff::StringOutput out(delta);
    // The chain stops at the first failure, so the encoder is not asked to finish after a refused
    // start or chunk.
    return encoder.StartEncodingToInterface(&out)
           && encoder.EncodeChunkToInterface(target.constData(), size_t(target.size()), &out)
           && encoder.FinishEncodingToInterface(&out);
}

inline bool decode(const QByteArray& dictionary, const std::string& delta, std::string& target)
{
    vcdiff::VCDiffStreamingDecoder decoder;
    vcdiff::StringOutput out(target);
    decoder.StartDecoding(dictionary.constData(), size_t(dictionary.size()));
    // A delta that breaks off inside a window can pass the chunk call; FinishDecoding is what
    // reports it, so both results count.
    return decoder.DecodeChunkToInterface(delta.data(), delta.size(), &out)
           && decoder.FinishDecoding();
}

} // namespace DeltaFixtures
