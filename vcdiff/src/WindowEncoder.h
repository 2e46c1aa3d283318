#pragma once

#include "BlockHash.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vcdiff {

// Turns one piece of target into one delta window: finds matches in the
// dictionary (and in the target before the current byte), then writes the
// instructions with the default code table and address caches.
class WindowEncoder
{
public:
    // dictionary and its index are not owned.
    WindowEncoder(const char* dictionary, size_t dictionarySize, const BlockHash* dictionaryIndex,
                  bool interleaved, bool checksum, bool lookForTargetMatches);

    // Appends the window for target to out.
    void encode(const char* target, size_t size, std::string& out);

private:
    struct Operation
    {
        uint8_t type;
        bool fromDictionary;
        uint64_t size;
        uint64_t address; // dictionary or target offset of a COPY, target offset of an ADD, byte of a RUN
    };
    struct Match
    {
        size_t length = 0;
        size_t back = 0; // bytes matched before the scan position as well
        size_t address = 0;
        bool fromDictionary = false;
    };

    void findMatches(const char* target, size_t size);
    void findBest(const char* target, size_t size, size_t pos, uint32_t hash, size_t earliest,
                  bool targetMatches, uint64_t predicted, Match& best) const;
    void addLiteral(size_t from, size_t to);
    void writeInstructions(const char* target, uint64_t sourceStart, uint64_t sourceSize);
    void writeWindow(const char* target, size_t size, uint64_t sourceStart, uint64_t sourceSize,
                     std::string& out) const;

    const char* m_dictionary;
    size_t m_dictionarySize;
    const BlockHash* m_dictionaryIndex; // null when the dictionary is too small to index
    bool m_interleaved;
    bool m_checksum;
    bool m_lookForTargetMatches;
    BlockHash m_targetIndex;
    std::vector<Operation> m_operations;
    // Dictionary address minus window position of the last dictionary copy
    // (modulo 2^64), carried from window to window.
    uint64_t m_lastOffset = 0;
    std::string m_data;
    std::string m_instructions;
    std::string m_addresses;
};

} // namespace vcdiff
