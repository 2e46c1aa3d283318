// The VCDIFF decoder through its public interface: a fixed dictionary, the
// delta in two chunks, the target bounded as the pack reader bounds it.
#include "FuzzSupport.h"

#include <vcdiff/StringOutput.h>
#include <vcdiff/VCDiffStreamingDecoder.h>

#include <string>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dictionary = QByteArray("abcdefghijklmnopqrstuvwxyz0123456789").repeated(16).toStdString();
    std::string target;
    vcdiff::StringOutput out(target);
    vcdiff::VCDiffStreamingDecoder decoder;
    decoder.SetMaximumTargetFileSize(1 << 20);
    decoder.SetMaximumTargetWindowSize(1 << 20);
    decoder.SetAllowVcdTarget(size % 2 == 0);
    decoder.StartDecoding(dictionary.data(), dictionary.size());
    const char* bytes = reinterpret_cast<const char*>(data);
    const size_t half = size / 2;
    if (decoder.DecodeChunkToInterface(bytes, half, &out) && decoder.DecodeChunkToInterface(bytes + half, size - half, &out))
        decoder.FinishDecoding();
    if (target.size() > (1 << 20))
        __builtin_trap();
    return 0;
}
