/*
 * Copies small appends into a block and hands the block to m_output's consume() when it fills up
 * or on flush(); a failure is only noted in m_ok, which the stage has to read.
 */
#include "ozp/OpenVcdiffQByteArray.h"

#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <climits>

namespace bvo {
namespace osmero {

OpenVcdiffQByteArray::OpenVcdiffQByteArray()
    : m_buffer(BufferSize)
{
}

OpenVcdiffQByteArray::~OpenVcdiffQByteArray() = default;

bool OpenVcdiffQByteArray::push(const char* data, size_t n)
{
    if (!m_output)
        return false;
    // A stage takes at most INT_MAX bytes per push.
    do {
        const int piece = int(qMin<size_t>(n, INT_MAX));
        if (!m_output->consume(data, piece))
            return false;
        data += piece;
        n -= size_t(piece);
    } while (n > 0);
    return true;
}

OpenVcdiffQByteArray& OpenVcdiffQByteArray::append(const char* s, size_t n)
{
    m_count += n;
    m_total += n;
    // The comparison is strict: with 1048576 bytes reserved and 1048000 held, 575 more are copied,
    // while 576 push both.
    if (m_buffer.size() + n < m_buffer.reserved()) {
        m_buffer.append(s, n);
        return *this;
    }
    // The block goes first to keep the bytes in order; if it fails, the new bytes are not tried.
    if (!push(m_buffer.constData(), m_buffer.size()) || !push(s, n))
        m_ok = false;
    m_buffer.clear();
    return *this;
}

void OpenVcdiffQByteArray::clear()
{
    m_count = 0;
}

void OpenVcdiffQByteArray::push_back(char c)
{
    append(&c, 1);
}

void OpenVcdiffQByteArray::ReserveAdditionalBytes(size_t)
{
}

size_t OpenVcdiffQByteArray::size() const
{
    return m_count;
}

void OpenVcdiffQByteArray::flush()
{
    if (!push(m_buffer.constData(), m_buffer.size()))
        m_ok = false;
    m_buffer.clear();
    m_count = 0;
}

} // namespace osmero
} // namespace bvo
