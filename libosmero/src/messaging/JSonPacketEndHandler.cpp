/*
 * Finds the end of the first JSON object in a channel's input buffer by counting braces outside
 * strings. The scan state lives in the members between calls, so a call goes on where the last one
 * stopped, until reset() prepares for the next packet.
 */
#include "messaging/JSonPacketEndHandler.h"

#include <vornik/net/CommunicationChannel.h>

namespace bvo {
namespace osmero {

JSonPacketEndHandler::JSonPacketEndHandler() = default;

bool JSonPacketEndHandler::containsCompletePacket(const bvo::net::CommunicationChannel* channel)
{
    // Once found, the end stays valid until reset(), so repeated calls do not scan past it.
    if (m_end != -1)
        return true;
    const QByteArray& buffer = channel->inBuffer();
    int i = m_position;
    while (i < buffer.size()) {
        const char c = buffer.at(i);
        if (c == '\\')
            m_escape = true;
        else if (c == '"')
            m_inString = !m_inString;
        else if (c == '{' && !m_inString)
            m_depth = m_depth < 0 ? 1 : m_depth + 1;
        else if (c == '}' && !m_inString)
            --m_depth;

        if (m_escape) {
            // The escaped byte is skipped, even when it has not arrived yet.
            m_escape = false;
            i += 2;
        } else if (m_depth == 0) {
            m_end = i + 1;
            return true;
        } else {
            ++i;
        }
    }
    // This may be one past the buffer's size when a backslash was the last byte; the next call
    // then starts after the escaped byte.
    m_position = i;
    return false;
}

int JSonPacketEndHandler::sizeofFirstCompletePacket(const bvo::net::CommunicationChannel*) const
{
    return m_end;
}

void JSonPacketEndHandler::reset(const bvo::net::CommunicationChannel*)
{
    m_end = -1;
    m_position = 0;
    m_depth = -1;
    m_escape = false;
    m_inString = false;
}

} // namespace osmero
} // namespace bvo
