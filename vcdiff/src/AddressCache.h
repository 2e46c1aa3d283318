#pragma once

#include "CodeTable.h"

#include <cstdint>

namespace vcdiff {

class ByteReader;

// The near and same caches of RFC 3284, reset at the start of every window.
class AddressCache
{
public:
    AddressCache();

    // Reads the address of a COPY in mode at here; false when the encoded
    // value is missing or names no byte before here.
    bool decode(uint64_t here, int mode, ByteReader& reader, uint64_t& address);
    // Picks the cheapest mode for address and records it; value is what to write.
    int encode(uint64_t address, uint64_t here, uint64_t& value);

    static bool isSameMode(int mode) { return mode >= 2 + kNearSlots; }

private:
    void update(uint64_t address);

    uint64_t m_near[kNearSlots];
    uint64_t m_same[kSameSlots * 256];
    int m_nextSlot = 0;
};

} // namespace vcdiff
