// vcdiff-tool encode [--interleaved] DICT TARGET DELTA
// vcdiff-tool decode DICT DELTA TARGET
// Exit 0 on success; otherwise one line on stderr and the output file is
// left as it was (written through a temporary and renamed).

#include "DictionaryCache.h"
#include "InputFile.h"
#include "SaveFileOutput.h"

#include <vcdiff/HashedDictionary.h>
#include <vcdiff/VCDiffStreamingDecoder.h>
#include <vcdiff/VCDiffStreamingEncoder.h>

#include <QSaveFile>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr qint64 kBlockSize = 1 << 20;
// What encode takes of the target at a time: a multiple of the encoder's
// window size (8 MiB), so that the windows are the same as in one piece.
constexpr size_t kEncodeChunk = size_t(8) << 20;

int failWith(const std::string& message)
{
    std::fprintf(stderr, "vcdiff-tool: %s\n", message.c_str());
    return 1;
}

// Each window of the delta goes to the file as soon as it is encoded, and
// the target's pages it read are released: beyond the dictionary, which
// matching reads all over, memory holds its index and one window's worth.
int encode(const char* dictPath, const char* targetPath, const char* deltaPath, bool interleaved)
{
    InputFile dictionary, target;
    if (!dictionary.open(dictPath))
        return failWith(std::string("cannot read ") + dictPath);
    if (!target.open(targetPath))
        return failWith(std::string("cannot read ") + targetPath);
    vcdiff::HashedDictionary hashed(dictionary.data(), dictionary.size());
    if (!hashed.Init())
        return failWith("dictionary too large");
    vcdiff::VCDiffStreamingEncoder encoder(
        &hashed, interleaved ? vcdiff::VCD_FORMAT_INTERLEAVED : vcdiff::VCD_STANDARD_FORMAT, true);
    QSaveFile file(QString::fromLocal8Bit(deltaPath));
    if (!file.open(QIODevice::WriteOnly))
        return failWith(std::string("cannot write ") + deltaPath);
    SaveFileOutput out(file);
    bool encoded = encoder.StartEncodingToInterface(&out);
    for (size_t done = 0; encoded && done < target.size();) {
        const size_t piece = target.size() - done < kEncodeChunk ? target.size() - done : kEncodeChunk;
        encoded = encoder.EncodeChunkToInterface(target.data() + done, piece, &out);
        done += piece;
        target.releasePages();
    }
    if (!encoded || !encoder.FinishEncodingToInterface(&out))
        return failWith(std::string("encoding failed: ") + encoder.ErrorMessage());
    if (!file.commit())
        return failWith(std::string("cannot write ") + deltaPath);
    return 0;
}

// The delta is read block after block, the dictionary through a cache of
// its blocks, and the target written as its windows complete, so that
// memory stays bounded whatever the file sizes.
// Windows that copy from earlier target (VCD_TARGET) are refused, as the
// engine refuses them in packs; neither we nor xdelta3 write them.
int decode(const char* dictPath, const char* deltaPath, const char* targetPath)
{
    DictionaryCache dictionary;
    if (!dictionary.open(dictPath))
        return failWith(std::string("cannot read ") + dictPath);
    QFile delta(QString::fromLocal8Bit(deltaPath));
    if (!delta.open(QIODevice::ReadOnly))
        return failWith(std::string("cannot read ") + deltaPath);
    QSaveFile file(QString::fromLocal8Bit(targetPath));
    if (!file.open(QIODevice::WriteOnly))
        return failWith(std::string("cannot write ") + targetPath);
    SaveFileOutput out(file);
    vcdiff::VCDiffStreamingDecoder decoder;
    // What the engine's packs accept, and no copy of the target kept for
    // windows that copy from it.
    decoder.SetAllowVcdTarget(false);
    decoder.StartDecoding(&dictionary);
    std::unique_ptr<char[]> block(new char[kBlockSize]);
    qint64 n;
    while ((n = delta.read(block.get(), kBlockSize)) > 0) {
        if (!decoder.DecodeChunkToInterface(block.get(), size_t(n), &out))
            break;
    }
    if (n < 0)
        return failWith(std::string("cannot read ") + deltaPath);
    // The temporary is discarded on failure.
    if (!decoder.FinishDecoding())
        return failWith(std::string("invalid delta ") + deltaPath + ": " + decoder.ErrorMessage());
    if (!file.commit())
        return failWith(std::string("cannot write ") + targetPath);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage =
        "usage: vcdiff-tool encode [--interleaved] DICT TARGET DELTA | decode DICT DELTA TARGET";
    if (argc < 2)
        return failWith(usage);
    const std::string command = argv[1];
    if (command == "encode" && argc == 5)
        return encode(argv[2], argv[3], argv[4], false);
    if (command == "encode" && argc == 6 && std::string(argv[2]) == "--interleaved")
        return encode(argv[3], argv[4], argv[5], true);
    if (command == "decode" && argc == 5)
        return decode(argv[2], argv[3], argv[4]);
    return failWith(usage);
}
