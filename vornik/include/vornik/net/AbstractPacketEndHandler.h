#pragma once

#include <vornik/VornikExport.h>

namespace bvo {
namespace net {

class CommunicationChannel;

// Finds where the first packet ends in a channel's input buffer. The
// channel asks containsCompletePacket() whenever bytes have arrived; while
// it answers true, the channel takes sizeofFirstCompletePacket() bytes off
// the front of its buffer as one packet and calls reset().
class VORNIK_EXPORT AbstractPacketEndHandler
{
public:
    virtual ~AbstractPacketEndHandler() = default;
    virtual bool containsCompletePacket(const CommunicationChannel* channel) = 0;
    virtual int sizeofFirstCompletePacket(const CommunicationChannel* channel) const = 0;
    virtual void reset(const CommunicationChannel* channel) = 0;
};

} // namespace net
} // namespace bvo
