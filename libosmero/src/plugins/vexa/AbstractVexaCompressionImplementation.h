#pragma once

#include <vornik/AbstractArchive.h>

namespace bvo {

class DataStream;

// One version of the Vexa format. Every call gets a fresh big-endian stream
// on the archive's device.
class AbstractVexaCompressionImplementation
{
public:
    virtual ~AbstractVexaCompressionImplementation() = default;

    virtual bool readDictionnary(DataStream& stream) = 0;
    virtual bool addEntry(DataStream& stream, const QString& name, int level, QIODevice* source,
                          QFile::Permissions permissions, AbstractArchive::EntryType type) = 0;
    virtual bool removeEntry(DataStream& stream, const ArchiveEntryPrivate& entry) = 0;
    virtual bool extractEntry(DataStream& stream, const ArchiveEntryPrivate& entry, QIODevice* target) const = 0;
    virtual bool closeArchive(DataStream& stream) = 0;
};

} // namespace bvo
