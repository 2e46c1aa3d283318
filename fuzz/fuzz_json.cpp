// JSON documents (the update list and legacy files of the update center).
#include "FuzzSupport.h"

#include <vornik/Json.h>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const QVariant value = bvo::bv_json_to_variant(fuzzBytes(data, size), &ok);
    if (ok)
        bvo::bv_variant_to_json(value);
    return 0;
}
