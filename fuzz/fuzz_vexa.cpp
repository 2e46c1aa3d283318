// Vexa archives: open, list and extract every entry.
#include "FuzzSupport.h"

#include "plugins/vexa/VexaCompression.h"

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bvo::VexaCompression archive;
    fuzzArchive(archive, data, size);
    return 0;
}
