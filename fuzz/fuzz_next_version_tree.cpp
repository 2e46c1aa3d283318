// The tree file of a published version.
#include "FuzzSupport.h"

#include "remote/serialization/NextVersionTreeFile.h"

// Reads the bytes into a tree and writes that tree straight back under a fixed version, exercising
// both directions in one run.
OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bvo::osmero::NextVersionTree tree = bvo::osmero::bv_nextversiontree_from_data(fuzzBytes(data, size));
    bvo::osmero::bv_serialize_nextversiontree(tree, bvo::VersionNumber("2.0"));
    return 0;
}
