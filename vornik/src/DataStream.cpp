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
    if (status() != Ok)
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > MaxShortStringBytes) {
        setStatus(WriteFailed);
        return false;
    }
    *this << quint16(utf8.size());
    if (!utf8.isEmpty() && writeRawData(utf8.constData(), utf8.size()) != utf8.size())
        setStatus(WriteFailed);
    return status() == Ok;
}

QString DataStream::read16BytesSizedUTF8String()
{
    if (status() != Ok)
        return QString();
    quint16 size = 0;
    *this >> size;
    if (status() != Ok || size == 0)
        return QString();
    QByteArray utf8(size, Qt::Uninitialized);
    if (readRawData(utf8.data(), size) != size) {
        setStatus(ReadPastEnd);
        return QString();
    }
    return QString::fromUtf8(utf8);
}

} // namespace bvo
