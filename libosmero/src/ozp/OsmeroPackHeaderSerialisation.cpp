/*
 * Converts a list of pack entry headers to and from a versioned, Snappy-compressed binary block.
 * serialize() writes the entries into a body, compresses it, puts the format and method in front
 * and adds the file header last; unserialize() undoes these steps in reverse order. Formats 1.0
 * and 2.0 share writeBody() and readBody(), and differ only in the CRC-32 field. The field order
 * in writeBody() is the disk format, so any change there needs the same change in readEntry() and
 * in kMinEntrySize.
 */
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

#include <vornik/DataStream.h>
#include <vornik/Logger.h>
#include <vornik/Snappy.h>

#include <limits>

namespace bvo {
namespace osmero {

namespace {
// Goes into the header that addHeader() puts on the data; unserialize() refuses data with another
// content type.
const int kContentType = 3;
const int kContentVersion = 1;
// Accepted on reading only: serialize() always packs with Snappy.
const qint8 kMethodNone = 0;
const qint8 kMethodSnappy = 1;
// The smallest entry: an empty path, the offset, the algorithm count, the
// lengths of three empty digests, the packed size and the size; format 2.0
// adds the CRC-32.
const qint64 kMinEntrySize = 2 + 8 + 1 + 4 + 8 + 4 + 8 + 4;
const qint64 kCrc32Size = 4;

// Built on first use, so it does not depend on the order in which static objects are initialised.
const VersionNumber& format1()
{
    static const VersionNumber version("1.0");
    return version;
}

const VersionNumber& format2()
{
    static const VersionNumber version("2.0");
    return version;
}

// Returns false as soon as an entry cannot be stored. The stream then holds a partial body, which
// serialize() drops.
bool writeBody(const QList<OsmeroPack::Header>& headers, DataStream& stream, bool withCrc32)
{
    stream << qint32(headers.size());
    for (const OsmeroPack::Header& header : headers) {
        // The count is one byte on disk.
        if (header.algorithms.size() > std::numeric_limits<quint8>::max())
            return false;
        if (!stream.write16BytesSizedUTF8String(header.path))
            return false;
        stream << qint64(header.offset);
        // Counts above 127 turn negative here but keep their bits: 200 is written as -56, byte
        // 0xC8, and readEntry() gets 200 back by reading a quint8.
        stream << qint8(header.algorithms.size());
        for (OsmeroPack::CompressionAlgorithm algorithm : header.algorithms)
            stream << qint8(algorithm);
        stream << header.packedMd5;
        stream << qint64(header.packedSize);
        stream << header.md5;
        if (withCrc32)
            stream << qint32(header.crc32);
        stream << qint64(header.size);
        stream << header.dictionaryMd5;
    }
    return stream.status() == QDataStream::Ok;
}

// Qt's byte-array form, its length checked against what the stream still
// holds before anything is allocated.
bool readBytes(DataStream& stream, QByteArray& bytes)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    // Qt writes a null byte array as this length with no bytes after it, so it has to be caught
    // before the length check, which would take it for a real size.
    if (length == 0xFFFFFFFF) {
        bytes = QByteArray();
        return true;
    }
    if (!stream.checkElementCount(length, 1))
        return false;
    bytes.resize(int(length));
    return stream.readRawData(bytes.data(), int(length)) == int(length);
}

bool isKnownAlgorithm(quint8 algorithm)
{
    switch (algorithm) {
    case OsmeroPack::NoCompression:
    case OsmeroPack::ZipCompression:
    case OsmeroPack::OpenVcDiffCompression:
        return true;
    default:
        return false;
    }
}

// Reads the fields in the order writeBody() wrote them. On false the header is only partly filled,
// and readBody() does not append it.
bool readEntry(DataStream& stream, OsmeroPack::Header& header, bool withCrc32, const PackPathSharing& share)
{
    header.path = stream.read16BytesSizedUTF8String();
    // An empty share leaves the path as read; otherwise its result replaces the path.
    if (share)
        header.path = share(header.path);
    qint64 offset = 0;
    stream >> offset;
    // A cast to unsigned would turn -1 into 18446744073709551615.
    if (offset < 0)
        return false;
    header.offset = quint64(offset);

    quint8 count = 0;
    stream >> count;
    // A failed read ends the loop early; the status stays bad, so the readBytes() that follows
    // returns false.
    for (int i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        quint8 algorithm = 0;
        stream >> algorithm;
        // Only a known byte becomes an enumeration value.
        if (!isKnownAlgorithm(algorithm)) {
            BV_LOG(4, QStringLiteral("Unknown compression algorithm %1").arg(algorithm));
            return false;
        }
        header.algorithms.append(OsmeroPack::CompressionAlgorithm(algorithm));
    }
    if (!readBytes(stream, header.packedMd5))
        return false;
    qint64 packedSize = 0;
    stream >> packedSize;
    header.packedSize = quint32(packedSize);
    if (!readBytes(stream, header.md5))
        return false;
    if (withCrc32) {
        qint32 crc32 = 0;
        stream >> crc32;
        header.crc32 = quint32(crc32);
    }
    qint64 size = 0;
    stream >> size;
    header.size = quint32(size);
    if (!readBytes(stream, header.dictionaryMd5))
        return false;
    return stream.status() == QDataStream::Ok;
}

// Appends to headers without clearing it. On failure the entries read before the fault stay in the
// list, so a caller must not use it unless the result is true.
bool readBody(QList<OsmeroPack::Header>& headers, DataStream& stream, bool withCrc32, const PackPathSharing& share)
{
    qint32 count = 0;
    stream >> count;
    // A format 2.0 entry takes at least 39 + 4 = 43 bytes, so a count of 1000 stands for 43000
    // bytes or more.
    if (!stream.checkElementCount(count, kMinEntrySize + (withCrc32 ? kCrc32Size : 0)))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        OsmeroPack::Header header;
        if (!readEntry(stream, header, withCrc32, share))
            return false;
        headers.append(header);
        // Data that runs out between entries fails here: with a count of 3, the end must not come
        // after the second.
        if (i < count - 1 && stream.atEnd())
            return false;
    }
    // Bytes left over after the last entry make the whole body invalid.
    return stream.atEnd();
}
} // namespace

bool v1_serialisation(const QList<OsmeroPack::Header>& headers, DataStream& stream)
{
    return writeBody(headers, stream, false);
}

bool v2_serialisation(const QList<OsmeroPack::Header>& headers, DataStream& stream)
{
    return writeBody(headers, stream, true);
}

bool v1_unserialisation(QList<OsmeroPack::Header>& headers, DataStream& stream, const PackPathSharing& share)
{
    return readBody(headers, stream, false, share);
}

bool v2_unserialisation(QList<OsmeroPack::Header>& headers, DataStream& stream, const PackPathSharing& share)
{
    return readBody(headers, stream, true, share);
}

// An invalid format selects 2.0. A valid one other than 1.0 or 2.0 leaves written false and, like
// every other failure, gives an empty array.
QByteArray OsmeroPackHeaderSerialisation::serialize(const QList<OsmeroPack::Header>& headers,
                                                    VersionNumber format)
{
    if (!format.isValid())
        format = format2();

    QByteArray body;
    {
        DataStream bodyStream(&body, QIODevice::ReadWrite);
        bool written = false;
        if (format == format2())
            written = v2_serialisation(headers, bodyStream);
        else if (format == format1())
            written = v1_serialisation(headers, bodyStream);
        if (!written)
            return QByteArray();
    }

    QByteArray compressed;
    if (!snappy::compress(body, compressed))
        return QByteArray();

    QByteArray result;
    {
        DataStream stream(&result, QIODevice::ReadWrite);
        stream << format;
        stream << kMethodSnappy;
        // Stored as a 32-bit length followed by the bytes, the form readBytes() expects.
        stream << compressed;
        if (stream.status() != QDataStream::Ok)
            return QByteArray();
    }
    if (!addHeader(result, kContentType, kContentVersion))
        return QByteArray();
    return result;
}

bool OsmeroPackHeaderSerialisation::unserialize(const QByteArray& data,
                                                QList<OsmeroPack::Header>& headers)
{
    // The header has to be parsed first: contentType() here and headerSize() below are asked only
    // once that has succeeded.
    if (!unserializeHeader(data) || contentType() != kContentType) {
        BV_LOG(5, QStringLiteral("Dictionary file corrupted"));
        return false;
    }

    DataStream stream(data);
    stream.skipRawData(headerSize());
    VersionNumber format;
    qint8 method = -1;
    stream >> format;
    stream >> method;
    QByteArray raw;
    if (stream.status() != QDataStream::Ok || !readBytes(stream, raw)) {
        BV_LOG(5, QStringLiteral("Dictionary file corrupted"));
        return false;
    }

    QByteArray body;
    if (method == kMethodNone) {
        body = raw;
    } else if (method == kMethodSnappy) {
        if (!snappy::uncompress(raw, body)) {
            BV_LOG(5, QStringLiteral("Dictionary unreadable : extraction failed"));
            return false;
        }
    } else {
        BV_LOG(5, QStringLiteral("Dictionary unreadable : unknown compression method"));
        return false;
    }

    DataStream bodyStream(body);
    bool parsed = false;
    // The format picks the reader, since a 1.0 entry read as 2.0 would take the first half of its
    // size for a CRC-32.
    if (format == format2()) {
        parsed = v2_unserialisation(headers, bodyStream, m_share);
    } else if (format == format1()) {
        parsed = v1_unserialisation(headers, bodyStream, m_share);
    } else {
        BV_LOG(5, QStringLiteral("Unsupported format %1").arg(format.toString()));
        return false;
    }
    if (!parsed)
        BV_LOG(5, QStringLiteral("Dictionary file corrupted"));
    return parsed;
}

} // namespace osmero
} // namespace bvo
