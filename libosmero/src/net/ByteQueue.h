#pragma once

#include <QByteArray>

class QIODevice;

namespace bvo {
namespace osmero {

// Bytes appended at the back and read from the front, without moving what
// is left at every read: the read front is reclaimed once it is most of the
// storage, so each byte moves at most once more. The storage is kept when
// the queue empties, so that a steady flow reuses memory it already touched.
class ByteQueue
{
public:
    qint64 size() const { return m_end - m_start; }
    bool isEmpty() const { return m_end == m_start; }

    void append(const QByteArray& bytes);
    // Reads every byte `device` holds to the back; the count read. It asks
    // for one byte more than the device holds, so that a buffered device
    // always finds itself emptied (a network reply with a read-buffer size
    // fetches more only then).
    qint64 appendFrom(QIODevice* device);
    // Copies at most maxSize bytes from the front to `data`; the count.
    qint64 read(char* data, qint64 maxSize);
    // Drops at most maxSize bytes from the front; the count.
    qint64 skip(qint64 maxSize);
    // The front up to its first line feed included, or, without one within
    // maxSize bytes, the first maxSize bytes (all of them when fewer).
    QByteArray readLine(qint64 maxSize);
    void clear();

private:
    // Room for `count` more bytes at the back.
    char* reserveBack(qint64 count);
    void drop(qint64 count);

    QByteArray m_storage;
    int m_start = 0;
    int m_end = 0;
};

} // namespace osmero
} // namespace bvo
