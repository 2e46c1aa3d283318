// Vexa archives: open, list and extract every entry.
#include "FuzzSupport.h"

#include "VexaCompression.h"

#include <QBuffer>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    bvo::VexaCompression archive;
    if (!archive.open(&device, QIODevice::ReadOnly))
        return 0;
    for (const bvo::ArchiveEntryPrivate& entry : archive.listEntries()) {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        archive.extract(entry, &target);
    }
    archive.close();
    return 0;
}
