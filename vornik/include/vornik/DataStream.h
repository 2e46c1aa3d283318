#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace bvo {

// The stream every binary file of the system is written with: a QDataStream
// that is always big-endian and always uses one pinned data-stream version,
// QDataStream::Qt_5_15, so that byte arrays, maps and QDateTime values have
// one form whatever Qt version reads or writes them.
//
// Short string form (write16BytesSizedUTF8String):
//   quint16 N   big-endian number of bytes that follow (0 to 65535)
//   N bytes     the text in UTF-8, no terminator
// A null and an empty string both write N = 0 and read back as empty.
class VORNIK_EXPORT DataStream : public QDataStream
{
public:
    static constexpr int Version = QDataStream::Qt_5_15;
    static constexpr int MaxShortStringBytes = 0xFFFF;

    DataStream();
    explicit DataStream(QIODevice* device);
    DataStream(QByteArray* bytes, QIODevice::OpenMode mode);
    // Read-only stream over a copy of bytes.
    explicit DataStream(const QByteArray& bytes);

    // Writes the short string form. A text longer than 65535 UTF-8 bytes is
    // not written (a cut text would corrupt the file): the status becomes
    // WriteFailed and the result is false. Also false when the device
    // refuses the bytes.
    bool write16BytesSizedUTF8String(const QString& text);
    // The same on any QDataStream, so that chained << and >> (which return
    // QDataStream&) can still write and read the form.
    static bool write16BytesSizedUTF8String(QDataStream& stream, const QString& text);

    // Reads the short string form. When the stream ends before the announced
    // bytes, the status becomes ReadPastEnd and the result is empty. Reads
    // nothing once the status is no longer Ok.
    QString read16BytesSizedUTF8String();
    static QString read16BytesSizedUTF8String(QDataStream& stream);

    // The guard for a count of elements read from untrusted data, before
    // anything is allocated or looped over for it: true when `count` is
    // not negative and the rest of the stream can hold that many elements
    // of at least `minElementSize` bytes each (one byte at least).
    // Otherwise false, with the status ReadCorruptData; also false when
    // the stream had already failed (reading a count cut short), its
    // status kept. The device must hold the rest of the data, as a byte
    // array or a file does: a sequential device knows only what arrived.
    bool checkElementCount(qint64 count, qint64 minElementSize);

private:
    void pin();
};

} // namespace bvo
