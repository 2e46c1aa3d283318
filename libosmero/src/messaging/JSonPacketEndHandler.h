#pragma once

#include <vornik/net/AbstractPacketEndHandler.h>

namespace bvo {
namespace osmero {

// Cuts the protocol's byte stream after the closing brace that balances the
// first opening brace outside strings. Incremental: each byte is examined
// once, however the message arrives. One handler per channel.
class JSonPacketEndHandler : public bvo::net::AbstractPacketEndHandler
{
public:
    JSonPacketEndHandler();

    bool containsCompletePacket(const bvo::net::CommunicationChannel* channel) override;
    int sizeofFirstCompletePacket(const bvo::net::CommunicationChannel* channel) const override;
    void reset(const bvo::net::CommunicationChannel* channel) override;

private:
    int m_end = -1;      // bytes up to and including the closing brace; -1: none yet
    int m_position = 0;  // next byte to examine
    int m_depth = -1;    // open braces outside strings; -1 before the first
    bool m_escape = false;
    bool m_inString = false;
};

} // namespace osmero
} // namespace bvo
