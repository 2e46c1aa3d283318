#include "net/ByteQueue.h"

#include <cstring>

namespace bvo {
namespace osmero {

void ByteQueue::append(const QByteArray& bytes)
{
    if (m_start > 0 && m_start >= m_bytes.size() / 2) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes += bytes;
}

qint64 ByteQueue::read(char* data, qint64 maxSize)
{
    const qint64 count = qMin(size(), maxSize);
    if (count <= 0)
        return 0;
    memcpy(data, m_bytes.constData() + m_start, size_t(count));
    drop(count);
    return count;
}

QByteArray ByteQueue::readLine(qint64 maxSize)
{
    const qint64 span = qMax<qint64>(0, qMin(size(), maxSize));
    const char* start = m_bytes.constData() + m_start;
    const char* newline = static_cast<const char*>(memchr(start, '\n', size_t(span)));
    const QByteArray line(start, int(newline ? newline - start + 1 : span));
    drop(line.size());
    return line;
}

void ByteQueue::clear()
{
    m_bytes.clear();
    m_start = 0;
}

void ByteQueue::drop(qint64 count)
{
    m_start += int(count);
    if (m_start == m_bytes.size()) {
        m_bytes.resize(0); // keeps the allocation for the next bytes
        m_start = 0;
    }
}

} // namespace osmero
} // namespace bvo
