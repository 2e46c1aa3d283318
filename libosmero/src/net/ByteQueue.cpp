/*
 * Keeps unread bytes in one flat buffer, between m_start and m_end. Both ways of appending get
 * room from reserveBack() and then move m_end by what they really wrote; reading, skipping and
 * taking a line all end in drop(), which moves m_start.
 */
#include "net/ByteQueue.h"

#include <QIODevice>

#include <cstring>

namespace bvo {
namespace osmero {

void ByteQueue::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    memcpy(reserveBack(bytes.size()), bytes.constData(), size_t(bytes.size()));
    m_end += bytes.size();
}

qint64 ByteQueue::appendFrom(QIODevice* device)
{
    const qint64 wanted = qMax<qint64>(0, device->bytesAvailable()) + 1;
    const qint64 count = device->read(reserveBack(wanted), wanted);
    if (count <= 0)
        return 0;
    m_end += int(count);
    return count;
}

char* ByteQueue::reserveBack(qint64 count)
{
    // With 100 bytes of storage, m_start 60 and m_end 90, the 30 unread bytes move to the front.
    // The areas may overlap, hence memmove.
    if (m_start > 0 && (m_start >= m_storage.size() / 2 || m_end + count > m_storage.size())) {
        memmove(m_storage.data(), m_storage.constData() + m_start, size_t(size()));
        m_end -= m_start;
        m_start = 0;
    }
    if (m_end + count > m_storage.size())
        m_storage.resize(int(qMax<qint64>(m_end + count, qint64(m_storage.size()) * 2)));
    return m_storage.data() + m_end;
}

qint64 ByteQueue::read(char* data, qint64 maxSize)
{
    const qint64 count = qMin(size(), maxSize);
    if (count <= 0)
        return 0;
    memcpy(data, m_storage.constData() + m_start, size_t(count));
    drop(count);
    return count;
}

QByteArray ByteQueue::readLine(qint64 maxSize)
{
    const qint64 span = qMax<qint64>(0, qMin(size(), maxSize));
    const char* start = m_storage.constData() + m_start;
    const char* newline = static_cast<const char*>(memchr(start, '\n', size_t(span)));
    // The line is copied before drop() moves the front; a line feed at offset 4 gives 5 bytes.
    const QByteArray line(start, int(newline ? newline - start + 1 : span));
    drop(line.size());
    return line;
}

void ByteQueue::clear()
{
    m_start = m_end = 0;
}

qint64 ByteQueue::skip(qint64 maxSize)
{
    const qint64 count = qMin(size(), maxSize);
    if (count <= 0)
        return 0;
    drop(count);
    return count;
}

void ByteQueue::drop(qint64 count)
{
    m_start += int(count);
    // An emptied queue starts again at the front, so the next append has nothing to move.
    if (m_start == m_end)
        m_start = m_end = 0;
}

} // namespace osmero
} // namespace bvo
