// Settings documents (the update center's state file, plug-in descriptors).
#include "FuzzSupport.h"

#include <vornik/ICISettings.h>

// Sets two fixed values on the parsed document before evaluating it, then looks up a list and a
// dotted key only if evaluation succeeds; the results are dropped.
OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ICISettings settings(fuzzBytes(data, size));
    settings.setValue(QStringLiteral("fantomas"), true);
    settings.setValue(QStringLiteral("OS"), QStringLiteral("linux"));
    if (settings.evaluate()) {
        settings.value(QStringLiteral("versions")).toList();
        settings.value(QStringLiteral("a.b.c"));
    }
    return 0;
}
