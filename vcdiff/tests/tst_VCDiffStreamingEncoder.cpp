/*
 * Checks the streaming encoder by decoding what it writes and comparing the result with the
 * target. Standard deltas go to xdelta3, an independent decoder, while the extended formats go
 * through our own. Further tests bound the delta's size for similar files, feed the target in
 * several chunks and call the encoder in the wrong order. The dictionary's Init must come before
 * StartEncodingToInterface, and that before any chunk or the finish.
 */
#include "DeltaFixtures.h"

#include <vcdiff/HashedDictionary.h>
#include <vcdiff/StringOutput.h>
#include <vcdiff/VCDiffStreamingEncoder.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace DeltaFixtures;

class tst_VCDiffStreamingEncoder : public QObject
{
    Q_OBJECT

private slots:
    void xdelta3DecodesOurDeltas_data();
    void xdelta3DecodesOurDeltas();
    void extendedFormatsRoundTrip_data();
    void extendedFormatsRoundTrip();
    void similarFilesGiveSmallDeltas_data();
    void similarFilesGiveSmallDeltas();
    void chunksBecomeWindows();
    void refusesMisuse();
};

void tst_VCDiffStreamingEncoder::xdelta3DecodesOurDeltas_data()
{
    addPairRows();
}

void tst_VCDiffStreamingEncoder::xdelta3DecodesOurDeltas()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, target);
    QVERIFY2(Xdelta3Runner::available(), "xdelta3 is not installed");
    // Only the standard format is used here, once with and once without matches inside the target.
    // The extended formats are left to extendedFormatsRoundTrip.
    for (bool targetMatches : {false, true}) {
        std::string delta;
        QVERIFY(encode(dictionary, target, vcdiff::VCD_STANDARD_FORMAT, targetMatches, delta));
        QByteArray decoded;
        QString error;
        QVERIFY2(Xdelta3Runner::decode(dictionary, QByteArray::fromStdString(delta), &decoded, &error),
                 qPrintable(error));
        QVERIFY2(decoded == target,
                 qPrintable(QString("xdelta3 decoded another target (target matches %1)")
                                .arg(targetMatches)));
    }
}

void tst_VCDiffStreamingEncoder::extendedFormatsRoundTrip_data()
{
    addPairRows();
}

void tst_VCDiffStreamingEncoder::extendedFormatsRoundTrip()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, target);
    const vcdiff::VCDiffFormatExtensionFlags formats[] = {
        vcdiff::VCD_FORMAT_INTERLEAVED, vcdiff::VCD_FORMAT_CHECKSUM,
        vcdiff::VCD_FORMAT_INTERLEAVED | vcdiff::VCD_FORMAT_CHECKSUM};
    for (vcdiff::VCDiffFormatExtensionFlags flags : formats) {
        std::string delta, decoded;
        QVERIFY(encode(dictionary, target, flags, true, delta));
        // Each extension, alone or combined, must turn the version byte into 'S'. In the literal
        // the escape \xC4 ends before the S, as S is no hex digit.
        QCOMPARE(delta.substr(0, 4), std::string("\xD6\xC3\xC4S", 4));
        QVERIFY2(decode(dictionary, delta, decoded),
                 qPrintable(QString("our decoder refused format flags %1").arg(flags)));
        QVERIFY2(decoded == target.toStdString(),
                 qPrintable(QString("round trip differs with format flags %1").arg(flags)));
    }
}

void tst_VCDiffStreamingEncoder::similarFilesGiveSmallDeltas_data()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("targetMatches");
    QTest::addColumn<int>("maxDelta");

    const QByteArray mib = randomBytes(1024 * 1024, 21);
    QByteArray oneByte = mib;
    // The XOR with a nonzero value is sure to change the byte.
    oneByte[500000] = char(oneByte[500000] ^ 0x55);
    QTest::newRow("one byte changed in 1 MiB") << mib << oneByte << false << mib.size() / 20;
    // An edit brings in at most 64 new bytes, so 20 edits need at most 1280 of them, against a
    // limit of 52428.
    QTest::newRow("scattered edits") << mib << edited(mib, 20, 22) << false << mib.size() / 20;
    // No 32-byte stretch is left unchanged: only short copies at the same
    // offset keep the delta well below the file.
    QByteArray relinked = mib;
    for (int i = 7; i < relinked.size(); i += 16)
        relinked[i] = char(relinked[i] + 1);
    // 65536 bytes change, with 15 unchanged ones between neighbours. The limit of 349525 bytes
    // leaves about 5 for each group of 16, so most of the unchanged bytes have to come from
    // copies.
    QTest::newRow("a byte changed in every 16") << mib << relinked << false << mib.size() / 3;
    const QByteArray block = randomBytes(32 * 1024, 23);
    const QByteArray repeated = block + block + block + block + block + block + block + block;
    // Eight equal blocks and an empty dictionary: the first block must be stored, and the other
    // seven get 1024 bytes together. That is possible only with matches inside the target, hence
    // the true.
    QTest::newRow("repeats within the target") << QByteArray() << repeated << true
                                               << block.size() + 1024;
    // With 64 bytes for 1 MiB there is no room to store the zeros; they have to be encoded as a
    // run, even with target matches off.
    QTest::newRow("long run") << QByteArray() << QByteArray(1024 * 1024, '\0') << false << 64;
}

void tst_VCDiffStreamingEncoder::similarFilesGiveSmallDeltas()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, target);
    QFETCH(bool, targetMatches);
    QFETCH(int, maxDelta);
    std::string delta, decoded;
    QVERIFY(encode(dictionary, target, vcdiff::VCD_STANDARD_FORMAT, targetMatches, delta));
    QVERIFY2(delta.size() <= size_t(maxDelta),
             qPrintable(QString("delta of %1 bytes, expected at most %2").arg(delta.size()).arg(maxDelta)));
    // A small delta proves nothing by itself, so it must also give back the target.
    QVERIFY(decode(dictionary, delta, decoded));
    QVERIFY(decoded == target.toStdString());
}

void tst_VCDiffStreamingEncoder::chunksBecomeWindows()
{
    const QByteArray dictionary = wordBytes(100 * 1024, 31);
    const QByteArray target = edited(dictionary, 50, 32);
    vcdiff::HashedDictionary hashed(dictionary.constData(), size_t(dictionary.size()));
    QVERIFY(hashed.Init());
    vcdiff::VCDiffStreamingEncoder encoder(&hashed, vcdiff::VCD_STANDARD_FORMAT, true);
    std::string delta;
    vcdiff::StringOutput out(delta);
    QVERIFY(encoder.StartEncodingToInterface(&out));
    // About 15 chunks, the last cut to what is left. encode passes the target as a single chunk,
    // so this is where the standard format meets matches and edits that cross chunk borders.
    for (int at = 0; at < target.size(); at += 7000)
        QVERIFY(encoder.EncodeChunkToInterface(target.constData() + at,
                                               size_t(qMin(7000, target.size() - at)), &out));
    QVERIFY(encoder.FinishEncodingToInterface(&out));

    std::string decoded;
    QVERIFY(decode(dictionary, delta, decoded));
    QVERIFY2(decoded == target.toStdString(), "chunked encoding does not round-trip");
}

void tst_VCDiffStreamingEncoder::refusesMisuse()
{
    const QByteArray dictionary("dictionary");
    vcdiff::HashedDictionary hashed(dictionary.constData(), size_t(dictionary.size()));
    std::string delta;
    vcdiff::StringOutput out(delta);
    {
        // The constructor takes a dictionary that was not initialised; the start is what refuses
        // it. The inner scope ends this encoder before Init changes the dictionary it points to.
        vcdiff::VCDiffStreamingEncoder encoder(&hashed, vcdiff::VCD_STANDARD_FORMAT, false);
        QVERIFY2(!encoder.StartEncodingToInterface(&out), "started with an uninitialised dictionary");
        QCOMPARE(encoder.ErrorCode(), vcdiff::VCDiffError::Misuse);
        QCOMPARE(QByteArray(encoder.ErrorMessage()), QByteArray("the dictionary was not initialised"));
    }
    QVERIFY(hashed.Init());
    vcdiff::VCDiffStreamingEncoder encoder(&hashed, vcdiff::VCD_STANDARD_FORMAT, false);
    QVERIFY2(!encoder.EncodeChunkToInterface("x", 1, &out), "encoded before start");
    QCOMPARE(QByteArray(encoder.ErrorMessage()), QByteArray("encoding was not started"));
    QVERIFY2(!encoder.FinishEncodingToInterface(&out), "finished without start");
    QCOMPARE(encoder.ErrorCode(), vcdiff::VCDiffError::Misuse);
    // Covers the refused start above as well, since both encoders write to the same output.
    QVERIFY(delta.empty());
    // The two refused calls do not block a proper start, which also clears their error.
    QVERIFY(encoder.StartEncodingToInterface(&out));
    QCOMPARE(encoder.ErrorCode(), vcdiff::VCDiffError::None);
    // A null pointer with a size of 1 must be refused before anything is read from it.
    QVERIFY2(!encoder.EncodeChunkToInterface(nullptr, 1, &out), "encoded from no bytes");
    QCOMPARE(QByteArray(encoder.ErrorMessage()), QByteArray("no output or no input bytes"));
}

QTEST_GUILESS_MAIN(tst_VCDiffStreamingEncoder)
#include "tst_VCDiffStreamingEncoder.moc"
