// The header file of a content pack.
#include "FuzzSupport.h"

#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<bvo::osmero::OsmeroPack::Header> headers;
    bvo::osmero::OsmeroPackHeaderSerialisation().unserialize(fuzzBytes(data, size), headers);
    return 0;
}
