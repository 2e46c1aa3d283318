/*
 * This code reads and writes the layout of version 2.1: two version bytes, the data area, the
 * index, the properties and a trailer of 24 bytes. Reading starts at the trailer, which bounds
 * everything else, and fills the archive's entries and properties. Adding writes at m_dataEnd,
 * where the index of an existing archive begins when the data is directly followed by it, so
 * closeArchive has to write index and trailer again afterwards. m_dataStart and m_dataEnd tie the
 * methods together: readTrailer or writeVersion sets them, and addEntry moves the end.
 */
#include "VexaCompressionV2_0.h"

#include "VexaCompression.h"

#include <vornik/DataStream.h>
#include <vornik/HashCrc32.h>
#include <vornik/Logger.h>

#include <QBuffer>

#include <limits>

namespace bvo {

namespace {

// Contents are copied in pieces of at most 128 KiB, so an entry's size does not decide how much
// memory a copy takes.
const qint64 chunkSize = 131072;
// Six 32-bit integers.
const qint64 trailerSize = 24;
// Positions are signed 32-bit integers in the file.
const qint64 maxPosition = std::numeric_limits<qint32>::max();
// The smallest records: an empty name with offset and size; an empty key
// with an empty value.
const qint64 minIndexRecord = 2 + 4 + 4;
const qint64 minPropertyRecord = 2 + 2;

// A position equal to the limit is allowed: an empty index or property list may start right where
// the trailer does.
bool seekWithin(QIODevice* device, qint64 position, qint64 limit)
{
    return position >= 0 && position <= limit && device->seek(position);
}

} // namespace

VexaCompresionV2_0::VexaCompresionV2_0(VexaCompression* archive)
    : m_archive(archive)
{
}

bool VexaCompresionV2_0::readDictionnary(DataStream& stream)
{
    Trailer trailer;
    // The order matters: readTrailer provides the offsets and counts as well as the data area that
    // readIndex needs for its checksums. The first failure stops the rest.
    return readTrailer(stream, trailer) && readIndex(stream, trailer) && readProperties(stream, trailer);
}

bool VexaCompresionV2_0::readTrailer(DataStream& stream, Trailer& trailer)
{
    QIODevice* device = stream.device();
    const qint64 fileSize = device->size();
    // The smallest archive has 2 version bytes and a 24-byte trailer, 26 bytes in all.
    if (fileSize <= 25) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Header to short !"));
        return false;
    }
    // Everything the trailer names must lie before it.
    trailer.position = fileSize - trailerSize;
    qint32 dataStart = 0;
    qint32 dataSize = 0;
    // The fields come in the order in which closeArchive writes them.
    if (!device->seek(trailer.position)
        || (stream >> dataStart >> dataSize >> trailer.indexOffset >> trailer.entryCount >> trailer.propertiesOffset
            >> trailer.propertyCount)
                   .status()
            != QDataStream::Ok) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("can not seek to header !"));
        return false;
    }
    // These are set before they are checked; when a check fails, VexaCompression drops this object
    // and the values with it.
    m_dataStart = dataStart;
    // Added in 64 bits, so that two large 32-bit values cannot wrap round to an end that looks
    // valid.
    m_dataEnd = qint64(dataStart) + dataSize;
    BV_LOG(0, QStringLiteral(" %1 to properties, offset %2")
                  .arg(quint32(trailer.propertyCount))
                  .arg(quint32(trailer.propertiesOffset)));

    // The data cannot begin inside the two version bytes.
    if (dataStart < 2 || dataStart > trailer.position) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to %1.").arg(dataStart));
        return false;
    }
    if (dataSize < 0 || m_dataEnd > trailer.position) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to %1.").arg(m_dataEnd));
        return false;
    }
    return true;
}

bool VexaCompresionV2_0::readIndex(DataStream& stream, const Trailer& trailer)
{
    QIODevice* device = stream.device();
    if (!seekWithin(device, trailer.indexOffset, trailer.position)) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to %1.").arg(trailer.indexOffset));
        return false;
    }
    // Rejects impossible counts before the loop: 100 entries need at least 1000 bytes between the
    // index offset and the trailer. The product is computed in 64 bits, so a huge count cannot
    // wrap into a small one.
    if (trailer.entryCount < 0 || trailer.entryCount * minIndexRecord > trailer.position - trailer.indexOffset) {
        BV_ARCHIVE_ERROR(m_archive, 5,
                         QStringLiteral("%1 entries do not fit in the archive").arg(trailer.entryCount));
        return false;
    }
    QList<ArchiveEntryPrivate>& entries = m_archive->entries();
    // The entries the writer lays out lie back to back, so their checksums
    // read the data area once. Entries that overlap could make the reading
    // grow with the square of the file's size: past one data area's worth
    // of bytes, they keep a CRC-32 of 0, as an entry that cannot be read.
    const quint64 room = quint64(m_dataEnd - m_dataStart);
    quint64 checksumBudget = room;
    bool overBudget = false;
    for (qint32 i = 0; i < trailer.entryCount; ++i) {
        ArchiveEntryPrivate entry;
        entry.name = stream.read16BytesSizedUTF8String();
        quint32 offset = 0;
        quint32 size = 0;
        stream >> offset >> size;
        // Reading may run on into the trailer without a stream error, so the position is checked
        // as well.
        if (stream.status() != QDataStream::Ok || device->pos() > trailer.position) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("The index ends within entry %1").arg(i));
            return false;
        }
        entry.offset = offset;
        entry.size = size;
        entry.flags = ArchiveEntryPrivate::FileFlag;
        // The size is compared with what remains after the offset; the first test keeps that
        // subtraction from going below zero. With a room of 100, offset 90 and size 20 fail, as
        // only 10 bytes remain.
        const bool inData = entry.offset <= room && entry.size <= room - entry.offset;
        // With a room of 100, two entries of offset 0 and size 60 overlap: the first leaves a
        // budget of 40, so the second is not read. A later entry of 30 bytes still would be.
        if (inData && entry.size > checksumBudget) {
            if (!overBudget)
                BV_LOG(4, QStringLiteral("Entries overlap in the data area: no CRC-32 from entry %1 on").arg(i));
            overBudget = true;
        } else {
            QBuffer bytes;
            bytes.open(QIODevice::WriteOnly);
            // extractEntry puts the device back where it was, even on failure, and the next index
            // record is read from there. An entry outside the data area fails here and is still
            // listed below.
            if (extractEntry(stream, entry, &bytes)) {
                entry.crc32 = HashCrc32::crc(bytes.data());
                checksumBudget -= entry.size;
            }
        }
        entries.append(entry);
    }
    return true;
}

bool VexaCompresionV2_0::readProperties(DataStream& stream, const Trailer& trailer)
{
    QIODevice* device = stream.device();
    if (!seekWithin(device, trailer.propertiesOffset, trailer.position)) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to %1.").arg(trailer.propertiesOffset));
        return false;
    }
    // The same test as for the index, with at least 4 bytes for each property.
    if (trailer.propertyCount < 0
        || trailer.propertyCount * minPropertyRecord > trailer.position - trailer.propertiesOffset) {
        BV_ARCHIVE_ERROR(m_archive, 5,
                         QStringLiteral("%1 properties do not fit in the archive").arg(trailer.propertyCount));
        return false;
    }
    QMap<QString, QVariant>& properties = m_archive->properties();
    for (qint32 i = 0; i < trailer.propertyCount; ++i) {
        BV_LOG(0, QStringLiteral("Reading property"));
        const QString key = stream.read16BytesSizedUTF8String();
        const QString value = stream.read16BytesSizedUTF8String();
        if (stream.status() != QDataStream::Ok || device->pos() > trailer.position) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("The properties end within property %1").arg(i));
            return false;
        }
        BV_LOG(0, QStringLiteral("vexa property  %2 : %3").arg(key, value));
        // When a key occurs twice, the later value replaces the earlier one.
        properties.insert(key, QVariant(value));
    }
    return true;
}

// Writes at the device's current position, so callers must have moved it to the start of the file.
bool VexaCompresionV2_0::writeVersion(DataStream& stream)
{
    stream << qint8(2) << qint8(1);
    // Both ends at 2 mean an empty data area right after the version; a start other than 0 also
    // tells addEntry and closeArchive that the version is there.
    m_dataStart = m_dataEnd = 2;
    return stream.status() == QDataStream::Ok;
}

bool VexaCompresionV2_0::addEntry(DataStream& stream, const QString& name, int, QIODevice* source,
                                  QFile::Permissions, AbstractArchive::EntryType type)
{
    // The index has no field for an entry's type, so anything but a file is refused.
    if (type != AbstractArchive::FileEntry)
        return false;
    QIODevice* device = stream.device();
    // A data start of 0 means that no version has been read or written, so the two bytes go in
    // before the first entry's data.
    if (!device->seek(m_dataEnd) || (m_dataStart == 0 && !writeVersion(stream))) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write %1 content in archive").arg(name));
        return false;
    }
    HashCrc32 crc;
    qint64 copied = 0;
    // The source is read at least once, so an empty one ends the loop at once and still becomes an
    // entry of size 0.
    do {
        const QByteArray chunk = source->read(chunkSize);
        if (chunk.isEmpty())
            break;
        // Checked before writing, so the data never passes 2147483647: with the end at 2147483000,
        // a chunk of 1000 bytes is refused. m_dataEnd has not moved yet, so after any failure here
        // the next add or the close writes over the partial copy.
        if (m_dataEnd + copied + chunk.size() > maxPosition) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write %1 content in archive: it would pass 2 GiB").arg(name));
            return false;
        }
        if (device->write(chunk) != chunk.size()) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write %1 content in archive").arg(name));
            return false;
        }
        crc.update(chunk);
        copied += chunk.size();
    } while (!source->atEnd());
    // An empty read means either the end or an error; a source that is not at its end has failed.
    if (!source->atEnd()) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not read %1: %2").arg(name, source->errorString()));
        return false;
    }
    ArchiveEntryPrivate entry;
    entry.name = name;
    // Offsets count from the start of the data, and this one is taken before m_dataEnd moves. A
    // first entry of 10 bytes gets offset 0 and moves the end from 2 to 12, so the second gets
    // offset 10.
    entry.offset = quint64(m_dataEnd - m_dataStart);
    // What was copied, not what the source announced: the index must match the data.
    entry.size = quint64(copied);
    entry.crc32 = crc.crc();
    entry.flags = ArchiveEntryPrivate::FileFlag;
    m_archive->entries().append(entry);
    m_dataEnd += copied;
    return true;
}

bool VexaCompresionV2_0::removeEntry(DataStream&, const ArchiveEntryPrivate&)
{
    // Removal is not supported; the refusal leaves the archive unchanged.
    return false;
}

bool VexaCompresionV2_0::extractEntry(DataStream& stream, const ArchiveEntryPrivate& entry, QIODevice* target) const
{
    QIODevice* device = stream.device();
    // Remembered because readIndex calls this in the middle of reading the index; every way out
    // restores it.
    const qint64 back = device->pos();
    // An end before the start counts as no room, instead of turning into a huge unsigned number.
    const quint64 room = quint64(qMax<qint64>(0, m_dataEnd - m_dataStart));
    if (entry.offset > room || entry.size > room - entry.offset
        || !device->seek(m_dataStart + qint64(entry.offset))) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to datas"));
        device->seek(back);
        return false;
    }
    const qint64 size = qint64(entry.size);
    qint64 copied = 0;
    while (copied < size) {
        // Never asks for more than the entry has left, so the bytes of the next entry stay out of
        // the target.
        const QByteArray chunk = device->read(qMin(size - copied, chunkSize));
        if (chunk.isEmpty()) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not read %1 content - the archive ends after %2 of %3 bytes")
                          .arg(entry.name)
                          .arg(copied)
                          .arg(size));
            device->seek(back);
            return false;
        }
        copied += chunk.size();
        const qint64 written = target->write(chunk);
        if (written != chunk.size()) {
            BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write %1 content - %2 of %3 bytes written")
                          .arg(entry.name)
                          .arg(written)
                          .arg(chunk.size()));
            device->seek(back);
            return false;
        }
    }
    device->seek(back);
    return true;
}

bool VexaCompresionV2_0::closeArchive(DataStream& stream)
{
    QIODevice* device = stream.device();
    // An archive closed without any entry has no version yet, so it is written here first.
    if (m_dataStart == 0 && !(device->seek(0) && writeVersion(stream))) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write the archive: %1").arg(device->errorString()));
        return false;
    }
    // The index goes where the trailer will say it is, whatever a failed
    // add left behind the data.
    if (!device->seek(m_dataEnd)) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not seek to %1.").arg(m_dataEnd));
        return false;
    }
    const QList<ArchiveEntryPrivate>& entries = m_archive->entries();
    for (const ArchiveEntryPrivate& entry : entries) {
        stream.write16BytesSizedUTF8String(entry.name);
        // The casts lose nothing for entries made by addEntry, which keeps all data below 2 GiB.
        stream << quint32(entry.offset) << quint32(entry.size);
    }
    // The property list starts where the index ended, which is known only now because names vary
    // in length.
    const qint64 propertiesOffset = device->pos();
    const QMap<QString, QVariant>& properties = m_archive->properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        stream.write16BytesSizedUTF8String(it.key());
        stream.write16BytesSizedUTF8String(it.value().toString());
    }
    // The third field, the index offset, is m_dataEnd, since the index follows the data directly.
    // Without entries and properties the six values are 2, 0, 2, 0, 2 and 0, and the file has 26
    // bytes.
    stream << qint32(m_dataStart) << qint32(m_dataEnd - m_dataStart) << qint32(m_dataEnd)
           << qint32(entries.size()) << qint32(propertiesOffset) << qint32(properties.size());
    // A QDataStream keeps its first error, so one check at the end covers the integers written
    // above. A position past the 32-bit limit also fails, because the offsets just written could
    // not hold it.
    if (stream.status() != QDataStream::Ok || device->pos() > maxPosition) {
        BV_ARCHIVE_ERROR(m_archive, 5, QStringLiteral("Can not write the archive index: %1").arg(device->errorString()));
        return false;
    }
    // A shorter index than before must not leave the old trailer behind.
    return m_archive->truncateDevice(device->pos());
}

} // namespace bvo
