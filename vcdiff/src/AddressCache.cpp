/*
 * Translates COPY addresses into a mode and a small number, and back, using recently copied
 * addresses as reference points. decode and encode both end in update, so two objects fed the same
 * addresses in the same order keep identical caches. That agreement is what makes a mode readable,
 * so no address may bypass update.
 */
#include "AddressCache.h"

#include "ByteReader.h"

namespace vcdiff {

namespace {
constexpr int kSelf = 0;
constexpr int kHere = 1;
constexpr int kFirstNear = 2;
constexpr int kFirstSame = 2 + kNearSlots;
} // namespace

AddressCache::AddressCache()
{
    for (uint64_t& n : m_near)
        n = 0;
    for (uint64_t& s : m_same)
        s = 0;
}

bool AddressCache::decode(uint64_t here, int mode, ByteReader& reader, uint64_t& address)
{
    if (mode >= kFirstSame) {
        uint8_t low;
        if (!reader.readByte(low))
            return false;
        address = m_same[(mode - kFirstSame) * 256 + low];
    } else {
        uint64_t value;
        if (!reader.readVarint64(value))
            return false;
        if (mode == kSelf) {
            address = value;
        } else if (mode == kHere) {
            // Without this test the subtraction below would wrap to a huge address.
            if (value > here)
                return false;
            address = here - value;
        } else {
            const uint64_t base = m_near[mode - kFirstNear];
            if (value > UINT64_MAX - base)
                return false;
            address = base + value;
        }
    }
    // Covers every mode: a cached or literal address must still name a byte already available.
    if (address >= here)
        return false;
    update(address);
    return true;
}

int AddressCache::encode(uint64_t address, uint64_t here, uint64_t& value)
{
    int mode = kSelf;
    value = address;
    if (here - address < value) {
        mode = kHere;
        value = here - address;
    }
    // The strict comparison keeps the earlier mode on a tie.
    for (int i = 0; i < kNearSlots; ++i) {
        if (address >= m_near[i] && address - m_near[i] < value) {
            mode = kFirstNear + i;
            value = address - m_near[i];
        }
    }
    // A same-cache hit costs one byte; only a one-byte integer ties with it.
    const uint64_t slot = address % (kSameSlots * 256);
    // Address 1300 has slot 1300 % 768 = 532, giving mode 6 + 2 = 8 and byte 20.
    if (value >= 128 && m_same[slot] == address) {
        mode = kFirstSame + int(slot / 256);
        value = slot % 256;
    }
    update(address);
    return mode;
}

void AddressCache::update(uint64_t address)
{
    m_near[m_nextSlot] = address;
    m_nextSlot = (m_nextSlot + 1) % kNearSlots;
    m_same[address % (kSameSlots * 256)] = address;
}

} // namespace vcdiff
