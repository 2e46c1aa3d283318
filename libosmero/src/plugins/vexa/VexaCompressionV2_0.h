#pragma once

#include "AbstractVexaCompressionImplementation.h"

#include <QObject>

namespace bvo {

class VexaCompression;

// Vexa format 2.1: version bytes 2 and 1, the data area, the index (name,
// 32-bit offset from the data start, 32-bit size per entry), the properties
// (key and text value, ascending keys), and six big-endian 32-bit integers
// at the very end: data start, data size, index offset, entry count,
// properties offset, property count.
class VexaCompresionV2_0 : public QObject, public AbstractVexaCompressionImplementation
{
    Q_OBJECT

public:
    explicit VexaCompresionV2_0(VexaCompression* archive);

    bool readDictionnary(DataStream& stream) override;
    bool addEntry(DataStream& stream, const QString& name, int level, QIODevice* source,
                  QFile::Permissions permissions, AbstractArchive::EntryType type) override;
    bool removeEntry(DataStream& stream, const ArchiveEntryPrivate& entry) override;
    bool extractEntry(DataStream& stream, const ArchiveEntryPrivate& entry, QIODevice* target) const override;
    bool closeArchive(DataStream& stream) override;

private:
    // What the last 24 bytes name, past the data area's start and size.
    struct Trailer
    {
        qint64 position = 0; // where the trailer starts: everything it names lies before
        qint32 indexOffset = 0;
        qint32 entryCount = 0;
        qint32 propertiesOffset = 0;
        qint32 propertyCount = 0;
    };

    // The steps of readDictionnary(), each failing with the archive's error.
    bool readTrailer(DataStream& stream, Trailer& trailer);
    bool readIndex(DataStream& stream, const Trailer& trailer);
    bool readProperties(DataStream& stream, const Trailer& trailer);
    bool writeVersion(DataStream& stream);

    VexaCompression* m_archive; // not owned: it owns this
    qint64 m_dataEnd = 0;       // absolute position of the end of the data area
    qint64 m_dataStart = 0;     // 2 once the data area is written or read
};

} // namespace bvo
