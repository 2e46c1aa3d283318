// INI settings read from bytes (a project's "project_settings").
#include "FuzzSupport.h"

#include <vornik/InMemorySettings.h>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bvo::InMemorySettings settings(fuzzBytes(data, size));
    for (const QString& group : {QString(), QStringLiteral("components"), QStringLiteral("extra_settings")}) {
        for (const QString& key : settings.childKeys(group))
            settings.value(group.isEmpty() ? key : group + QLatin1Char('/') + key);
    }
    return 0;
}
