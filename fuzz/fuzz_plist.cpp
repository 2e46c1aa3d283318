// XML property lists that update scripts open (PlistConfigurationFile).
#include "FuzzSupport.h"

#include "script/XmlPropertyListFormat.h"

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    QString error;
    if (!bvo::osmero::XmlPropertyListFormat::read(input, map, error))
        return 0;
    // What was read must write back.
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    bvo::osmero::XmlPropertyListFormat::write(output, map, error);
    return 0;
}
