/*
 * Builds the 256-entry instruction table once and derives from it the reverse lookups that turn
 * sizes and modes into opcodes. The constructor fills the entries in a fixed order, then scans
 * them to index the paired instructions. Single-instruction opcodes are computed by arithmetic
 * that relies on that same order, so the loops and the formulas must change together.
 */
#include "CodeTable.h"

namespace vcdiff {

const CodeTable& CodeTable::standard()
{
    // Constructed on the first call and shared by all callers afterwards.
    static const CodeTable table;
    return table;
}

CodeTable::CodeTable()
{
    // An entry's opcode is its position, so the order of the calls below is the format itself.
    int index = 0;
    auto single = [&](uint8_t type, uint8_t size, uint8_t mode) {
        CodeTable::Entry& e = m_entries[index++];
        e.type1 = type;
        e.size1 = size;
        e.mode1 = mode;
    };
    auto pair = [&](uint8_t type1, uint8_t size1, uint8_t mode1, uint8_t type2, uint8_t size2,
                    uint8_t mode2) {
        CodeTable::Entry& e = m_entries[index++];
        e = {type1, size1, mode1, type2, size2, mode2};
    };

    single(VCD_RUN, 0, 0);
    for (int size = 0; size <= 17; ++size)
        single(VCD_ADD, uint8_t(size), 0);
    // Each mode takes 16 opcodes, the explicit-size form first, so these fill 19 to 162.
    for (int mode = 0; mode < kModeCount; ++mode) {
        single(VCD_COPY, 0, uint8_t(mode));
        for (int size = 4; size <= 18; ++size)
            single(VCD_COPY, uint8_t(size), uint8_t(mode));
    }
    for (int mode = 0; mode <= 5; ++mode)
        for (int add = 1; add <= 4; ++add)
            for (int copy = 4; copy <= 6; ++copy)
                pair(VCD_ADD, uint8_t(add), 0, VCD_COPY, uint8_t(copy), uint8_t(mode));
    for (int mode = 6; mode < kModeCount; ++mode)
        for (int add = 1; add <= 4; ++add)
            pair(VCD_ADD, uint8_t(add), 0, VCD_COPY, 4, uint8_t(mode));
    // The last nine entries, 247 to 255, complete the table.
    for (int mode = 0; mode < kModeCount; ++mode)
        pair(VCD_COPY, 4, uint8_t(mode), VCD_ADD, 1, 0);

    for (auto& bySize : m_addCopy)
        for (auto& byCopy : bySize)
            for (int16_t& opcode : byCopy)
                opcode = -1;
    for (auto& bySize : m_copyAdd)
        for (auto& byMode : bySize)
            for (int16_t& opcode : byMode)
                opcode = -1;
    // An int counter is needed, as a uint8_t would wrap before reaching 256.
    for (int opcode = 0; opcode < 256; ++opcode) {
        const CodeTable::Entry& e = m_entries[opcode];
        if (e.type1 == VCD_ADD && e.type2 == VCD_COPY)
            m_addCopy[e.size1][e.size2][e.mode2] = int16_t(opcode);
        else if (e.type1 == VCD_COPY && e.type2 == VCD_ADD)
            m_copyAdd[e.size1][e.mode1][e.size2] = int16_t(opcode);
    }
}

int CodeTable::addOpcode(uint64_t size) const
{
    // Size 5 gives opcode 6; size 18 gives 1, with the size written separately.
    return size >= 1 && size <= 17 ? int(1 + size) : 1;
}

int CodeTable::copyOpcode(uint64_t size, int mode) const
{
    // Mode 2 starts at 51, so size 4 gives 52 and size 30 gives 51.
    const int base = 19 + mode * 16;
    return size >= 4 && size <= 18 ? base + int(size) - 3 : base;
}

int CodeTable::addCopyOpcode(uint64_t addSize, uint64_t copySize, int mode) const
{
    // Keeps the indexes inside the array; copy sizes below 4 pass and find -1 there.
    if (addSize < 1 || addSize > kMaxPairedAdd || copySize > kMaxPairedCopy)
        return -1;
    return m_addCopy[addSize][copySize][mode];
}

int CodeTable::copyAddOpcode(uint64_t copySize, int mode, uint64_t addSize) const
{
    if (addSize < 1 || addSize > kMaxPairedAdd || copySize > kMaxPairedCopy)
        return -1;
    return m_copyAdd[copySize][mode][addSize];
}

} // namespace vcdiff
