#pragma once

#include <vornik/VornikExport.h>

#include <QString>
#include <QtGlobal>

namespace bvo {

// One entry of an archive as its back-end found or wrote it. Names are data
// from the archive, never paths to join unchecked (see PathGate).
struct VORNIK_EXPORT ArchiveEntryPrivate
{
    // The lowest three flag bits say what the entry is.
    enum Flag : quint32 {
        DirectoryFlag = 0x1,
        FileFlag = 0x2,
        SymLinkFlag = 0x4,
    };

    bool isFile() const { return flags & FileFlag; }
    bool isDirectory() const { return flags & DirectoryFlag; }

    QString name;
    quint64 size = 0;
    // Where the entry lies, in the back-end's own terms (Vexa: from the start
    // of its data area; zip: the entry's index).
    quint64 offset = 0;
    quint32 crc32 = 0;
    // Seconds since the epoch, 0 when the format keeps none.
    quint32 modificationTime = 0;
    quint32 flags = 0;
};

} // namespace bvo
