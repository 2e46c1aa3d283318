// The installed project's tree file ("project_tree").
#include "FuzzSupport.h"

#include "local/serialization/LocalTreeFile.h"

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bvo::osmero::ProjectTree tree = bvo::osmero::bv_localtree_from_data(fuzzBytes(data, size));
    // What was read must write back.
    bvo::osmero::bv_serialize_localtree(tree);
    return 0;
}
