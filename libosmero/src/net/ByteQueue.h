#pragma once

#include <QByteArray>

namespace bvo {
namespace osmero {

// Bytes appended at the back and read from the front, without moving what
// is left at every read: the read front is reclaimed once it is most of the
// buffer, so each byte moves at most once more.
class ByteQueue
{
public:
    qint64 size() const { return m_bytes.size() - m_start; }
    bool isEmpty() const { return size() == 0; }

    void append(const QByteArray& bytes);
    // Copies at most maxSize bytes from the front to `data`; the count.
    qint64 read(char* data, qint64 maxSize);
    // The front up to its first line feed included, or, without one within
    // maxSize bytes, the first maxSize bytes (all of them when fewer).
    QByteArray readLine(qint64 maxSize);
    void clear();

private:
    void drop(qint64 count);

    QByteArray m_bytes;
    int m_start = 0;
};

} // namespace osmero
} // namespace bvo
