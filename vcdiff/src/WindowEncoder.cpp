#include "WindowEncoder.h"

#include "AddressCache.h"
#include "Adler32.h"
#include "CodeTable.h"

#include <cstring>

namespace vcdiff {

namespace {

// Candidates tried per position: enough for repetitive data, bounded for speed.
constexpr int kMaxCandidates = 16;
// Shorter matches are left to ADDs: taking them greedily breaks up the
// long matches that start a little later.
constexpr size_t kMinMatch = BlockHash::kBlockSize;
// A predicted match this long is taken without looking further.
constexpr size_t kLongEnough = 64;
// Where the last dictionary copy would continue, a match of this length is
// worth a COPY: its address is a near-cache hit, a byte or two, and edits
// that change a byte every few (relinked code, updated tables) leave only
// such short matches.
constexpr size_t kMinPredictedMatch = 5;
// A RUN costs about three bytes; shorter runs stay in an ADD.
constexpr size_t kMinRun = 8;

// VCD_SOURCE and VCD_CHECKSUM window indicator bits.
constexpr uint8_t kWindowSource = 0x01;
constexpr uint8_t kWindowChecksum = 0x04;

size_t matchLength(const char* a, const char* b, size_t max)
{
    size_t i = 0;
    while (i + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + size_t(__builtin_ctzll(x ^ y)) / 8;
#else
            return i + size_t(__builtin_clzll(x ^ y)) / 8;
#endif
        }
        i += 8;
    }
    while (i < max && a[i] == b[i])
        ++i;
    return i;
}

// Bytes equal going backwards from just before a and b, at most max.
size_t backLength(const char* a, const char* b, size_t max)
{
    size_t i = 0;
    while (i < max && a[-1 - ptrdiff_t(i)] == b[-1 - ptrdiff_t(i)])
        ++i;
    return i;
}

void putVarint(std::string& out, uint64_t value)
{
    char buffer[10];
    int n = 0;
    buffer[9 - n++] = char(value & 0x7f);
    while (value >>= 7)
        buffer[9 - n++] = char(0x80 | (value & 0x7f));
    out.append(buffer + 10 - n, size_t(n));
}

size_t varintLength(uint64_t value)
{
    size_t n = 1;
    while (value >>= 7)
        ++n;
    return n;
}

} // namespace

WindowEncoder::WindowEncoder(const char* dictionary, size_t dictionarySize,
                             const BlockHash* dictionaryIndex, bool interleaved, bool checksum,
                             bool lookForTargetMatches)
    : m_dictionary(dictionary)
    , m_dictionarySize(dictionarySize)
    , m_dictionaryIndex(dictionaryIndex)
    , m_interleaved(interleaved)
    , m_checksum(checksum)
    , m_lookForTargetMatches(lookForTargetMatches)
{
}

void WindowEncoder::encode(const char* target, size_t size, std::string& out)
{
    findMatches(target, size);

    // The source segment spans just the dictionary bytes this window copies.
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (const Operation& op : m_operations) {
        if (op.type == VCD_COPY && op.fromDictionary) {
            low = op.address < low ? op.address : low;
            high = op.address + op.size > high ? op.address + op.size : high;
        }
    }
    const uint64_t sourceStart = high > 0 ? low : 0;
    const uint64_t sourceSize = high > 0 ? high - low : 0;
    writeInstructions(target, sourceStart, sourceSize);
    writeWindow(target, size, sourceStart, sourceSize, out);
    // The next window starts where this one ends: keep the alignment.
    m_lastOffset += size;
}

void WindowEncoder::findMatches(const char* target, size_t size)
{
    m_operations.clear();
    const bool targetMatches = m_lookForTargetMatches && m_targetIndex.reset(target, size);
    const auto* bytes = reinterpret_cast<const uint8_t*>(target);
    size_t literalStart = 0;
    size_t pos = 0;
    uint32_t hash = size >= kMinMatch ? BlockHash::hashOf(target) : 0;
    // Goes on after a copy or a run; copied bytes are found where they were
    // copied from, so indexing only the new bytes keeps the target index
    // small and fast.
    const auto skipTo = [&](size_t end) {
        pos = end;
        if (targetMatches)
            m_targetIndex.skipBlocksBefore(pos);
        literalStart = pos;
        if (pos + kMinMatch <= size)
            hash = BlockHash::hashOf(target + pos);
    };
    while (pos + kMinMatch <= size) {
        if (targetMatches)
            m_targetIndex.addBlocksBefore(pos);
        // Edits seldom move the rest of the data: first try where the last
        // dictionary copy would continue, a candidate the hash chains may
        // have dropped in repetitive data.
        Match best;
        const size_t backLimit = pos - literalStart;
        const uint64_t predicted = pos + m_lastOffset;
        if (predicted < m_dictionarySize) {
            const size_t room = m_dictionarySize - predicted < size - pos
                                    ? size_t(m_dictionarySize - predicted)
                                    : size - pos;
            best.length = matchLength(m_dictionary + predicted, target + pos, room);
            best.address = size_t(predicted);
            best.fromDictionary = true;
            best.back = best.length > 0 ? backLength(m_dictionary + predicted, target + pos,
                                                     predicted < backLimit ? size_t(predicted) : backLimit)
                                        : 0;
        }
        if (best.length < kLongEnough)
            findBest(target, size, pos, hash, literalStart, targetMatches, predicted, best);
        const bool predictedWins = best.fromDictionary && best.address == predicted
                                   && best.length >= kMinPredictedMatch;
        if (best.length >= kMinMatch || predictedWins) {
            addLiteral(literalStart, pos - best.back);
            m_operations.push_back({VCD_COPY, best.fromDictionary, best.back + best.length,
                                    best.address - best.back});
            if (best.fromDictionary)
                m_lastOffset = best.address - pos;
            skipTo(pos + best.length);
            continue;
        }
        const uint8_t b = bytes[pos];
        if (bytes[pos + 1] == b && bytes[pos + 2] == b && bytes[pos + 3] == b) {
            size_t run = 4;
            while (pos + run < size && bytes[pos + run] == b)
                ++run;
            if (run >= kMinRun) {
                addLiteral(literalStart, pos);
                m_operations.push_back({VCD_RUN, false, run, b});
                skipTo(pos + run);
                continue;
            }
        }
        if (pos + kMinMatch < size)
            hash = BlockHash::roll(hash, bytes[pos], bytes[pos + kMinMatch]);
        ++pos;
    }
    addLiteral(literalStart, size);
}

void WindowEncoder::findBest(const char* target, size_t size, size_t pos, uint32_t hash,
                             size_t earliest, bool targetMatches, uint64_t predicted,
                             Match& best) const
{
    // Of equal matches, the one nearest where the last copy would continue:
    // its address costs less, and the decoder reads fewer scattered pages.
    const auto distance = [predicted](uint64_t address) {
        return address > predicted ? address - predicted : predicted - address;
    };
    const char* here = target + pos;
    const size_t backLimit = pos - earliest;
    if (m_dictionaryIndex) {
        uint32_t candidate = m_dictionaryIndex->firstCandidate(hash);
        for (int tries = 0; candidate != BlockHash::kNone && tries < kMaxCandidates; ++tries) {
            const size_t room = m_dictionarySize - candidate < size - pos
                                    ? m_dictionarySize - candidate
                                    : size - pos;
            const size_t length = matchLength(m_dictionary + candidate, here, room);
            if (length >= kMinMatch) {
                const size_t back = backLength(m_dictionary + candidate, here,
                                               candidate < backLimit ? candidate : backLimit);
                if (length + back > best.length + best.back
                    || (length + back == best.length + best.back && best.fromDictionary
                        && distance(candidate) < distance(best.address)))
                    best = {length, back, candidate, true};
            }
            candidate = m_dictionaryIndex->nextCandidate(candidate);
        }
    }
    if (targetMatches) {
        uint32_t candidate = m_targetIndex.firstCandidate(hash);
        for (int tries = 0; candidate != BlockHash::kNone && tries < kMaxCandidates; ++tries) {
            // Overlap is fine: a copy is defined byte by byte.
            const size_t length = matchLength(target + candidate, here, size - pos);
            if (length >= kMinMatch) {
                const size_t back = backLength(target + candidate, here,
                                               candidate < backLimit ? candidate : backLimit);
                if (length + back > best.length + best.back)
                    best = {length, back, candidate, false};
            }
            candidate = m_targetIndex.nextCandidate(candidate);
        }
    }
}

void WindowEncoder::addLiteral(size_t from, size_t to)
{
    if (to > from)
        m_operations.push_back({VCD_ADD, false, to - from, from});
}

void WindowEncoder::writeInstructions(const char* target, uint64_t sourceStart,
                                      uint64_t sourceSize)
{
    m_data.clear();
    m_instructions.clear();
    m_addresses.clear();
    // Interleaved: each instruction's sizes, data and address follow its opcode.
    std::string& inst = m_instructions;
    std::string& data = m_interleaved ? m_instructions : m_data;
    std::string& addresses = m_interleaved ? m_instructions : m_addresses;
    const CodeTable& table = CodeTable::standard();
    AddressCache cache;
    uint64_t pos = 0;

    auto copyAddress = [&](const Operation& op) {
        return op.fromDictionary ? op.address - sourceStart : sourceSize + op.address;
    };
    auto putAddress = [&](int mode, uint64_t value) {
        if (AddressCache::isSameMode(mode))
            addresses.push_back(char(value));
        else
            putVarint(addresses, value);
    };
    auto putAdd = [&](const Operation& op) {
        const int opcode = table.addOpcode(op.size);
        inst.push_back(char(opcode));
        if (table.entry(uint8_t(opcode)).size1 == 0)
            putVarint(inst, op.size);
        data.append(target + op.address, size_t(op.size));
    };
    auto putCopy = [&](const Operation& op, int mode, uint64_t value) {
        const int opcode = table.copyOpcode(op.size, mode);
        inst.push_back(char(opcode));
        if (table.entry(uint8_t(opcode)).size1 == 0)
            putVarint(inst, op.size);
        putAddress(mode, value);
    };

    const size_t count = m_operations.size();
    for (size_t i = 0; i < count; ++i) {
        const Operation& op = m_operations[i];
        const Operation* next = i + 1 < count ? &m_operations[i + 1] : nullptr;
        if (op.type == VCD_RUN) {
            inst.push_back(char(CodeTable::runOpcode()));
            putVarint(inst, op.size);
            data.push_back(char(op.address));
            pos += op.size;
        } else if (op.type == VCD_ADD) {
            if (next && next->type == VCD_COPY) {
                uint64_t value;
                const int mode = cache.encode(copyAddress(*next), sourceSize + pos + op.size, value);
                const int opcode = table.addCopyOpcode(op.size, next->size, mode);
                if (opcode >= 0) {
                    inst.push_back(char(opcode));
                    data.append(target + op.address, size_t(op.size));
                    putAddress(mode, value);
                } else {
                    putAdd(op);
                    putCopy(*next, mode, value);
                }
                pos += op.size + next->size;
                ++i;
            } else {
                putAdd(op);
                pos += op.size;
            }
        } else {
            uint64_t value;
            const int mode = cache.encode(copyAddress(op), sourceSize + pos, value);
            const int opcode = next && next->type == VCD_ADD
                                   ? table.copyAddOpcode(op.size, mode, next->size)
                                   : -1;
            if (opcode >= 0) {
                inst.push_back(char(opcode));
                putAddress(mode, value);
                data.append(target + next->address, size_t(next->size));
                pos += op.size + next->size;
                ++i;
            } else {
                putCopy(op, mode, value);
                pos += op.size;
            }
        }
    }
}

void WindowEncoder::writeWindow(const char* target, size_t size, uint64_t sourceStart,
                                uint64_t sourceSize, std::string& out) const
{
    std::string header;
    putVarint(header, size);
    header.push_back(0); // no compressed sections
    putVarint(header, m_data.size());
    putVarint(header, m_instructions.size());
    putVarint(header, m_addresses.size());
    if (m_checksum)
        putVarint(header, adler32(target, size));
    const uint64_t deltaLength =
        header.size() + m_data.size() + m_instructions.size() + m_addresses.size();

    uint8_t indicator = 0;
    if (sourceSize > 0)
        indicator |= kWindowSource;
    if (m_checksum)
        indicator |= kWindowChecksum;
    out.reserve(out.size() + 1 + 20 + varintLength(deltaLength) + deltaLength);
    out.push_back(char(indicator));
    if (sourceSize > 0) {
        putVarint(out, sourceSize);
        putVarint(out, sourceStart);
    }
    putVarint(out, deltaLength);
    out += header;
    out += m_data;
    out += m_instructions;
    out += m_addresses;
}

} // namespace vcdiff
