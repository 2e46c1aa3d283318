// Packed bytes of one entry through the reader's stages (inflate, VCDIFF,
// checks). The first byte picks the algorithms and the checksum, the next
// four the announced size; the rest is the entry, fed in blocks.
#include "FuzzSupport.h"

#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <QtEndian>

using namespace bvo::osmero;

namespace {

struct Limit
{
    quint64 received = 0;
    quint64 allowed = 0;
};

bool receive(const char*, int len, void* user)
{
    auto* limit = static_cast<Limit*>(user);
    limit->received += quint64(len);
    // The reader never hands on more than announced plus the delta's margin.
    if (limit->received > limit->allowed)
        __builtin_trap();
    return true;
}

} // namespace

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static const QByteArray dictionary = QByteArray("The previous version of the file, a few words long. ").repeated(8);
    const quint8 mode = data[0];
    OsmeroPack::Header header;
    header.path = QStringLiteral("fuzz");
    // Small sizes keep every run quick; a bomb shows as a trap in receive().
    header.size = qFromBigEndian<quint32>(data + 1) % (1 << 20);
    const QByteArray packed = fuzzBytes(data + 5, size - 5);
    header.packedSize = quint32(packed.size());
    switch (mode % 4) {
    case 0: header.algorithms = {OsmeroPack::ZipCompression}; break;
    case 1: header.algorithms = {OsmeroPack::OpenVcDiffCompression}; break;
    case 2: header.algorithms = {OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression}; break;
    default: header.algorithms = {}; break;
    }
    header.crc32 = (mode & 4) ? 0x12345678u : 0;
    header.md5 = QByteArray(16, '\x5a');

    Limit limit;
    limit.allowed = quint64(header.size) + 10;
    if (header.algorithms.isEmpty())
        limit.allowed = quint64(packed.size());
    OsmeroPackFileReader reader(header, &receive, &limit, dictionary);
    if (mode & 8)
        reader.disableCheckSum();
    if (!reader.init())
        return 0;
    const int block = 1 + (mode >> 4) * 97;
    for (int at = 0; at < packed.size(); at += block) {
        if (!reader.decode(packed.constData() + at, qMin(block, packed.size() - at)))
            return 0;
    }
    reader.finalize();
    return 0;
}
