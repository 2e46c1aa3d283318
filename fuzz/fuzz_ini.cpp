// INI settings read from bytes (a project's "project_settings").
#include "FuzzSupport.h"

#include <vornik/InMemorySettings.h>

#include <cstdlib>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bvo::InMemorySettings settings(fuzzBytes(data, size));
    for (const QString& group : {QString(), QStringLiteral("components"), QStringLiteral("extra_settings")}) {
        for (const QString& key : settings.childKeys(group))
            settings.value(group.isEmpty() ? key : group + QLatin1Char('/') + key);
    }
    // What QSettings is given in place of the bytes holds no damaged value
    // left: each was found where it lies.
    const QByteArray forQSettings = settings.contentForQSettings();
    if (bvo::InMemorySettings(forQSettings).contentForQSettings() != forQSettings)
        abort();
    return 0;
}
