/*
 * Fixes the format of a QDataStream and adds short strings and a bounds check for counts. Each
 * constructor calls pin(), so both ends agree on version and byte order. The string members
 * forward to static versions that work on a plain QDataStream, with whatever byte order it has.
 * Failures are kept in the stream's status, and once it is not Ok these helpers do nothing more.
 */
#include <vornik/DataStream.h>

namespace bvo {

DataStream::DataStream()
{
    pin();
}

DataStream::DataStream(QIODevice* device) : QDataStream(device)
{
    pin();
}

DataStream::DataStream(QByteArray* bytes, QIODevice::OpenMode mode) : QDataStream(bytes, mode)
{
    pin();
}

DataStream::DataStream(const QByteArray& bytes) : QDataStream(bytes)
{
    pin();
}

void DataStream::pin()
{
    setVersion(Version);
    setByteOrder(QDataStream::BigEndian);
}

bool DataStream::write16BytesSizedUTF8String(const QString& text)
{
    return write16BytesSizedUTF8String(*this, text);
}

QString DataStream::read16BytesSizedUTF8String()
{
    return read16BytesSizedUTF8String(*this);
}

// To be called before allocating for a count read from the stream. With 19 bytes left and elements
// of at least 4, up to 4 pass and 5 marks the stream corrupt. Without a device only 0 passes.
bool DataStream::checkElementCount(qint64 count, qint64 minElementSize)
{
    if (status() != Ok)
        return false;
    const qint64 left = device() ? device()->bytesAvailable() : 0;
    // A division, so that no product of hostile numbers can overflow.
    if (count >= 0 && count <= left / qMax<qint64>(1, minElementSize))
        return true;
    setStatus(ReadCorruptData);
    return false;
}

bool DataStream::write16BytesSizedUTF8String(QDataStream& stream, const QString& text)
{
    if (stream.status() != Ok)
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > MaxShortStringBytes) {
        stream.setStatus(WriteFailed);
        return false;
    }
    // The prefix counts UTF-8 bytes, not characters: "é" is written as 2, then c3 a9.
    stream << quint16(utf8.size());
    if (!utf8.isEmpty() && stream.writeRawData(utf8.constData(), utf8.size()) != utf8.size())
        stream.setStatus(WriteFailed);
    return stream.status() == Ok;
}

QString DataStream::read16BytesSizedUTF8String(QDataStream& stream)
{
    if (stream.status() != Ok)
        return QString();
    quint16 size = 0;
    stream >> size;
    // An empty string and a failure both return an empty QString; only status() tells them apart.
    if (stream.status() != Ok || size == 0)
        return QString();
    // Nothing allocated for bytes the stream does not hold.
    if (!stream.device() || stream.device()->bytesAvailable() < size) {
        stream.setStatus(ReadPastEnd);
        return QString();
    }
    QByteArray utf8(size, Qt::Uninitialized);
    if (stream.readRawData(utf8.data(), size) != size) {
        stream.setStatus(ReadPastEnd);
        return QString();
    }
    // Every byte counts: a NUL inside must reach the caller, who may refuse it.
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

} // namespace bvo
