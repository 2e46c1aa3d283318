#pragma once

#include <cstdint>

namespace vcdiff {

enum InstructionType : uint8_t { VCD_NOOP = 0, VCD_ADD = 1, VCD_RUN = 2, VCD_COPY = 3 };

// Address modes of the default cache: SELF, HERE, four near, three same.
constexpr int kNearSlots = 4;
constexpr int kSameSlots = 3;
constexpr int kModeCount = 2 + kNearSlots + kSameSlots;

// The default instruction code table of RFC 3284, with the reverse lookups
// an encoder needs. Size 0 in an entry means the size follows as an integer.
class CodeTable
{
public:
    // One opcode: up to two instructions, each with its size and address mode.
    struct Entry
    {
        uint8_t type1 = VCD_NOOP;
        uint8_t size1 = 0;
        uint8_t mode1 = 0;
        uint8_t type2 = VCD_NOOP;
        uint8_t size2 = 0;
        uint8_t mode2 = 0;
    };

    static const CodeTable& standard();

    const Entry& entry(uint8_t opcode) const { return m_entries[opcode]; }

    // Opcodes for one instruction; the size-0 form when size is not in the table.
    int addOpcode(uint64_t size) const;
    int copyOpcode(uint64_t size, int mode) const;
    static constexpr int runOpcode() { return 0; }
    // Opcodes for a pair, or -1 when the table has none.
    int addCopyOpcode(uint64_t addSize, uint64_t copySize, int mode) const;
    int copyAddOpcode(uint64_t copySize, int mode, uint64_t addSize) const;

private:
    CodeTable();

    static constexpr int kMaxPairedAdd = 4;
    static constexpr int kMaxPairedCopy = 6;

    Entry m_entries[256];
    int16_t m_addCopy[kMaxPairedAdd + 1][kMaxPairedCopy + 1][kModeCount];
    int16_t m_copyAdd[kMaxPairedCopy + 1][kModeCount][kMaxPairedAdd + 1];
};

} // namespace vcdiff
