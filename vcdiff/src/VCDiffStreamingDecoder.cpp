/*
 * Turns a delta arriving in chunks of arbitrary size into target bytes. After StartDecoding, each
 * chunk goes through parse, which consumes a whole header or whole windows and leaves an
 * incomplete tail in m_pending for the next call. A window passes from parseWindow to decodeBody,
 * which reads its sections, builds its target in m_window and emits it; out receives nothing from
 * a window that fails. Any error goes through fail, and the Failed state then refuses further
 * chunks until decoding is started again or finished.
 */
#include <vcdiff/VCDiffStreamingDecoder.h>

#include <vcdiff/DictionarySource.h>
#include <vcdiff/OutputStringInterface.h>

#include "AddressCache.h"
#include "Adler32.h"
#include "ByteReader.h"
#include "CodeTable.h"
#include "TargetHistory.h"

#include <cstring>
#include <new>

namespace vcdiff {

namespace {

constexpr uint8_t kMagic[3] = {0xD6, 0xC3, 0xC4};
constexpr uint8_t kVersionStandard = 0x00;
// Selects the varint form of the checksum and permits interleaved windows.
constexpr uint8_t kVersionExtended = 'S';

// Header indicator bits.
constexpr uint8_t VCD_DECOMPRESS = 0x01;
constexpr uint8_t VCD_CODETABLE = 0x02;
// Not in RFC 3284: xdelta3's application header, skipped unread.
constexpr uint8_t VCD_APPHEADER = 0x04;
constexpr uint64_t kMaxAppHeader = 1 << 20;

// Window indicator bits.
constexpr uint8_t VCD_SOURCE = 0x01;
constexpr uint8_t VCD_TARGET = 0x02;
constexpr uint8_t VCD_CHECKSUM = 0x04;

// 2 GiB for the whole target and 64 MiB for one window, until the setters replace them.
constexpr uint64_t kDefaultMaxFile = uint64_t(1) << 31;
constexpr uint64_t kDefaultMaxWindow = uint64_t(1) << 26;

// How much larger than its target a window's delta may be; a sane encoder
// never comes near, and the bound keeps a lying header from making us
// buffer without limit.
uint64_t maxDeltaLength(uint64_t maxWindow)
{
    constexpr uint64_t kSlack = 65536;
    // Saturates instead of wrapping. The default window of 64 MiB allows a delta of 128 MiB plus
    // 64 KiB.
    return maxWindow > (UINT64_MAX - kSlack) / 2 ? UINT64_MAX : maxWindow * 2 + kSlack;
}

// Makes buffer hold at least size bytes; false when memory ran out.
bool ensureCapacity(std::unique_ptr<char[]>& buffer, size_t& capacity, uint64_t size)
{
    if (buffer && capacity >= size)
        return true;
    // Cleared first, so that a failed allocation leaves a null buffer with capacity 0. Old
    // contents are not carried over, and size 0 still allocates one byte so that null can mean
    // failure.
    capacity = 0;
    buffer.reset(new (std::nothrow) char[size > 0 ? size_t(size) : 1]);
    if (!buffer)
        return false;
    capacity = size_t(size);
    return true;
}

} // namespace

VCDiffStreamingDecoder::VCDiffStreamingDecoder()
    : m_maxTargetFileSize(kDefaultMaxFile)
    , m_maxTargetWindowSize(kDefaultMaxWindow)
    , m_history(new TargetHistory)
{
}

VCDiffStreamingDecoder::~VCDiffStreamingDecoder() = default;

void VCDiffStreamingDecoder::StartDecoding(const char* dictionary, size_t size)
{
    // A null dictionary counts as empty, whatever size says.
    start(dictionary, nullptr, dictionary ? size : 0);
}

void VCDiffStreamingDecoder::StartDecoding(DictionarySource* dictionary)
{
    start(nullptr, dictionary, dictionary ? dictionary->size() : 0);
}

void VCDiffStreamingDecoder::start(const char* dictionary, DictionarySource* source, uint64_t size)
{
    // Resets everything tied to one delta. The two size limits and m_allowVcdTarget are left
    // alone, so they carry over from one delta to the next.
    m_state = State::Header;
    m_error = VCDiffError::None;
    m_errorMessage = "";
    m_dictionary = dictionary;
    m_source = source;
    m_dictionarySize = size;
    m_extendedFormat = false;
    m_targetProduced = 0;
    m_pending.clear();
    m_history->reset(0);
    // Makes keepTarget size the history at the first window, which lets the limits still be
    // changed after this call.
    m_historyStarted = false;
}

bool VCDiffStreamingDecoder::DecodeChunkToInterface(const char* data, size_t size,
                                                    OutputStringInterface* out)
{
    if (m_state == State::Failed)
        return false; // the first failure's reason stays
    if (m_state == State::Idle)
        return fail(VCDiffError::Misuse, "decoding was not started");
    if (!out || (!data && size > 0))
        return fail(VCDiffError::Misuse, "no output or no input bytes");
    if (size == 0)
        return true;
    // With nothing pending, the caller's bytes are parsed in place and just the unused tail is
    // copied: a 100-byte chunk of which 70 are used leaves 30 in m_pending.
    if (m_pending.empty()) {
        const size_t used = parse(data, size, out);
        if (m_state == State::Failed)
            return false;
        m_pending.assign(data + used, size - used);
    } else {
        // Parsing starts over at the beginning of the incomplete header or window, because the
        // parse functions keep no progress between calls. They change no decoding state before
        // their item is all there, so the repetition has no side effects.
        m_pending.append(data, size);
        const size_t used = parse(m_pending.data(), m_pending.size(), out);
        if (m_state == State::Failed)
            return false;
        m_pending.erase(0, used);
    }
    return true;
}

bool VCDiffStreamingDecoder::FinishDecoding()
{
    // A delta is complete when its header was read and no bytes are left over, even if it had no
    // windows. An earlier failure matches none of the fail branches, so its reason is kept while
    // the result is still false.
    bool complete = false;
    if (m_state == State::Idle)
        fail(VCDiffError::Misuse, "decoding was not started");
    else if (m_state == State::Header)
        fail(VCDiffError::Truncated, "the delta ends inside its header");
    else if (m_state == State::Windows && !m_pending.empty())
        fail(VCDiffError::Truncated, "the delta ends inside a window");
    else
        complete = m_state == State::Windows;
    // Replaces the Failed state that fail may just have set; m_error and m_errorMessage survive
    // for the caller to read.
    m_state = State::Idle;
    m_pending.clear();
    m_history->reset(0);
    return complete;
}

bool VCDiffStreamingDecoder::SetMaximumTargetFileSize(size_t size)
{
    // Keeps the limit at or above m_targetProduced, since readSections subtracts one from the
    // other and would wrap otherwise.
    if (size < m_targetProduced)
        return false;
    m_maxTargetFileSize = size;
    return true;
}

bool VCDiffStreamingDecoder::SetMaximumTargetWindowSize(size_t size)
{
    // Applies to the next window parsed, but does not resize a history that keepTarget has already
    // set up.
    m_maxTargetWindowSize = size;
    return true;
}

void VCDiffStreamingDecoder::SetAllowVcdTarget(bool allow)
{
    // Set this before the first window is decoded. The history is sized then, and with a reach of
    // 0 it holds no bytes for later target segments.
    m_allowVcdTarget = allow;
}

bool VCDiffStreamingDecoder::fail(VCDiffError error, const char* message)
{
    m_state = State::Failed;
    m_error = error;
    m_errorMessage = message;
    // These may be the very bytes being parsed, so a parser must return at once after calling fail
    // and not touch its input again. The false returned here becomes a length of 0 in the parse
    // functions.
    m_pending.clear();
    m_history->reset(0);
    return false;
}

size_t VCDiffStreamingDecoder::parse(const char* data, size_t size, OutputStringInterface* out)
{
    size_t used = 0;
    while (used < size) {
        // The state is looked up on every pass, because one chunk can hold the header and the
        // windows after it.
        const size_t n = m_state == State::Header ? parseHeader(data + used, size - used)
                                                  : parseWindow(data + used, size - used, out);
        // A length of 0 means either failure or a need for more input; the callers tell them apart
        // by m_state.
        if (m_state == State::Failed || n == 0)
            break;
        used += n;
    }
    return used;
}

// Returns the header's length once it is all there, 0 while it is not.
size_t VCDiffStreamingDecoder::parseHeader(const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // Compares whatever has arrived, so a wrong first byte is reported without waiting for the
    // rest of the header.
    for (size_t i = 0; i < 3 && i < size; ++i) {
        if (bytes[i] != kMagic[i])
            return fail(VCDiffError::BadHeader, "not a VCDIFF delta: bad magic bytes");
    }
    if (size > 3 && bytes[3] != kVersionStandard && bytes[3] != kVersionExtended)
        return fail(VCDiffError::BadHeader, "unknown VCDIFF version");
    // Three magic bytes, the version and the indicator make up the fixed part.
    if (size < 5)
        return 0;
    const uint8_t indicator = bytes[4];
    if (indicator & VCD_DECOMPRESS)
        return fail(VCDiffError::Unsupported, "secondary compressors are not supported");
    if (indicator & VCD_CODETABLE)
        return fail(VCDiffError::Unsupported, "custom code tables are not supported");
    if (indicator & ~VCD_APPHEADER)
        return fail(VCDiffError::BadHeader, "unknown bits in the header indicator");
    ByteReader reader(data + 5, size - 5);
    if (indicator & VCD_APPHEADER) {
        uint64_t length;
        const ByteReader::Result r = reader.readVarint(length);
        if (r == ByteReader::Result::Bad)
            return fail(VCDiffError::Corrupt, "an integer does not fit 64 bits");
        // Tested before waiting for the bytes, so an oversized length fails now instead of making
        // m_pending grow towards it.
        if (r == ByteReader::Result::Ok && length > kMaxAppHeader)
            return fail(VCDiffError::TooLarge, "the application header is too long");
        const char* skipped;
        if (r == ByteReader::Result::Short || !reader.readBytes(length, skipped))
            return 0;
    }
    // Set once the header is complete, since a return of 0 above means the whole header is parsed
    // again.
    m_extendedFormat = bytes[3] == kVersionExtended;
    m_state = State::Windows;
    // A plain header gives 5; one with a 10-byte application header gives 5 + 1 + 10 = 16.
    return size_t(reader.position() - data);
}

// Decodes one window once it is all there; returns its length, 0 while it
// is incomplete.
size_t VCDiffStreamingDecoder::parseWindow(const char* data, size_t size,
                                           OutputStringInterface* out)
{
    ByteReader reader(data, size);
    uint8_t indicator;
    if (!reader.readByte(indicator))
        return 0;
    if (indicator & ~(VCD_SOURCE | VCD_TARGET | VCD_CHECKSUM))
        return fail(VCDiffError::Corrupt, "unknown bits in a window indicator");
    if ((indicator & (VCD_SOURCE | VCD_TARGET)) == (VCD_SOURCE | VCD_TARGET))
        return fail(VCDiffError::Corrupt, "a window names both a source and a target segment");

    // False covers both an integer cut off by the end of the chunk and one that is too large. The
    // second has already called fail, so returning 0 is right in either case.
    auto readInteger = [&](uint64_t& value) {
        const ByteReader::Result r = reader.readVarint(value);
        if (r == ByteReader::Result::Bad)
            fail(VCDiffError::Corrupt, "an integer does not fit 64 bits");
        return r == ByteReader::Result::Ok;
    };

    uint64_t sourceSize = 0;
    uint64_t position = 0;
    if (indicator & (VCD_SOURCE | VCD_TARGET)) {
        if (!readInteger(sourceSize) || !readInteger(position))
            return 0;
        if ((indicator & VCD_TARGET) && !m_allowVcdTarget)
            return fail(VCDiffError::Unsupported, "target segments are not allowed");
        const uint64_t available = indicator & VCD_SOURCE ? m_dictionarySize : m_targetProduced;
        // Subtracting instead of adding avoids overflow: with 1000 bytes available and position
        // 900, size 100 passes and 101 fails.
        if (position > available || sourceSize > available - position)
            return fail(VCDiffError::Corrupt, indicator & VCD_SOURCE
                                                  ? "a source segment lies outside the dictionary"
                                                  : "a target segment lies outside the decoded target");
        // The bytes existed but have since been overwritten in the history, or were never kept.
        if ((indicator & VCD_TARGET) && position < m_history->begin())
            return fail(VCDiffError::TooLarge,
                        "a target segment reaches back further than the maximum window size");
    }
    uint64_t deltaLength;
    if (!readInteger(deltaLength))
        return 0;
    // Must come before the wait for the body, otherwise a huge length would keep the decoder
    // buffering chunk after chunk.
    if (deltaLength > maxDeltaLength(m_maxTargetWindowSize))
        return fail(VCDiffError::TooLarge, "a window's delta is larger than the window size allows");
    const char* body;
    // From here on the window is complete, so a return of 0 can come only from a failure.
    if (!reader.readBytes(deltaLength, body))
        return 0;
    const char* source = nullptr;
    if (indicator & VCD_SOURCE) {
        // Stays null when the dictionary is a DictionarySource; copyToWindow then fetches each
        // piece through m_source.
        source = m_dictionary ? m_dictionary + position : nullptr;
    } else if (indicator & VCD_TARGET) {
        // The history is split into blocks, while copyToWindow needs one contiguous run of bytes.
        if (!gatherTarget(position, sourceSize))
            return 0;
        source = m_targetSegment.get();
    }
    if (!decodeBody(body, size_t(deltaLength), source, position, sourceSize, indicator & VCD_CHECKSUM,
                    out))
        return 0;
    return size_t(reader.position() - data);
}

// A window's body once its header is read: the target's length, the
// checksum it must match and its three sections, which lie in the input.
struct VCDiffStreamingDecoder::WindowSections
{
    uint64_t targetLength = 0;
    bool hasChecksum = false;
    // Meaningful only when hasChecksum is set.
    uint32_t expectedChecksum = 0;
    // The section pointers own nothing: they point into the caller's chunk or m_pending and last
    // no longer than the current parse.
    const char* data = nullptr;
    uint64_t dataLength = 0;
    const char* instructions = nullptr;
    uint64_t instructionsLength = 0;
    const char* addresses = nullptr;
    uint64_t addressesLength = 0;
};

// Where a window's COPY instructions find the bytes before its target.
struct VCDiffStreamingDecoder::SourceSegment
{
    const char* bytes; // null when the segment is read from m_source
    // Offset of the segment in the dictionary, added to an address when reading through m_source.
    uint64_t position;
    uint64_t size;
};

// A window's body: its header, its target built into m_window, then the
// checked target handed on.
bool VCDiffStreamingDecoder::decodeBody(const char* body, size_t size, const char* source,
                                        uint64_t sourcePosition, uint64_t sourceSize,
                                        bool hasChecksum, OutputStringInterface* out)
{
    WindowSections sections;
    sections.hasChecksum = hasChecksum;
    if (!readSections(body, size, sections))
        return false;
    // Runs after readSections has held targetLength to the limits, so the allocation never exceeds
    // the maximum window size.
    if (!ensureCapacity(m_window, m_windowCapacity, sections.targetLength))
        return fail(VCDiffError::OutOfMemory, "no memory for a target window");
    if (!buildTarget(sections, SourceSegment{source, sourcePosition, sourceSize}))
        return false;
    return emitTarget(sections, out);
}

// Reads the window header inside the body and checks it against the limits
// and the body's length.
bool VCDiffStreamingDecoder::readSections(const char* body, size_t size, WindowSections& sections)
{
    ByteReader reader(body, size);
    uint8_t deltaIndicator;
    if (!reader.readVarint64(sections.targetLength) || !reader.readByte(deltaIndicator)
        || !reader.readVarint64(sections.dataLength)
        || !reader.readVarint64(sections.instructionsLength)
        || !reader.readVarint64(sections.addressesLength))
        return fail(VCDiffError::Corrupt, "a window header is cut short");
    if (sections.targetLength > m_maxTargetWindowSize)
        return fail(VCDiffError::TooLarge, "a window is larger than the maximum window size");
    // Cannot wrap: this check and SetMaximumTargetFileSize together keep m_targetProduced within
    // the maximum.
    if (sections.targetLength > m_maxTargetFileSize - m_targetProduced)
        return fail(VCDiffError::TooLarge, "the target is larger than the maximum target size");
    if (deltaIndicator != 0)
        return fail(VCDiffError::Unsupported, "compressed sections are not supported");
    if (sections.hasChecksum) {
        if (m_extendedFormat) {
            uint64_t value;
            if (!reader.readVarint64(value))
                return fail(VCDiffError::Corrupt, "a window header is cut short");
            // Rejected rather than truncated, as dropping the high bits could turn a wrong value
            // into a matching one.
            if (value > UINT32_MAX)
                return fail(VCDiffError::Corrupt, "a window checksum does not fit 32 bits");
            sections.expectedChecksum = uint32_t(value);
        } else {
            // xdelta3 stores its Adler-32 as four big-endian bytes.
            const char* raw;
            if (!reader.readBytes(4, raw))
                return fail(VCDiffError::Corrupt, "a window header is cut short");
            const auto* b = reinterpret_cast<const uint8_t*>(raw);
            // Bytes 12 34 56 78 in hexadecimal become 0x12345678.
            sections.expectedChecksum =
                uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        }
    }
    // The order of these reads is the order of the sections in the body. Requiring nothing to
    // remain catches lengths that add up to too little, while readBytes catches those that add up
    // to too much.
    if (!reader.readBytes(sections.dataLength, sections.data)
        || !reader.readBytes(sections.instructionsLength, sections.instructions)
        || !reader.readBytes(sections.addressesLength, sections.addresses)
        || reader.remaining() != 0)
        return fail(VCDiffError::Corrupt, "a window's sections do not add up to its length");
    return true;
}

// Runs the window's instructions into m_window, which holds the target's
// length; every instruction is checked against what the sections hold.
bool VCDiffStreamingDecoder::buildTarget(const WindowSections& sections,
                                         const SourceSegment& source)
{
    ByteReader instructions(sections.instructions, size_t(sections.instructionsLength));
    ByteReader separateData(sections.data, size_t(sections.dataLength));
    ByteReader separateAddresses(sections.addresses, size_t(sections.addressesLength));
    // Interleaved windows carry data and addresses inside the instructions.
    const bool interleaved =
        m_extendedFormat && sections.dataLength == 0 && sections.addressesLength == 0;
    // When interleaved, both names refer to the instruction reader itself, so each operand is
    // taken from right behind its instruction and moves the same cursor on.
    ByteReader& data = interleaved ? instructions : separateData;
    ByteReader& addresses = interleaved ? instructions : separateAddresses;

    char* const window = m_window.get();
    const uint64_t targetLength = sections.targetLength;
    const CodeTable& table = CodeTable::standard();
    // A new cache for each window, so no address carries over from the previous one.
    AddressCache cache;
    uint64_t pos = 0;
    while (instructions.remaining() > 0) {
        uint8_t opcode;
        // Cannot fail, as the loop condition has just seen a byte.
        instructions.readByte(opcode);
        const CodeTable::Entry& entry = table.entry(opcode);
        // One opcode can hold two instructions, run in order; a COPY in the second half may read
        // what the first half wrote.
        for (int half = 0; half < 2; ++half) {
            const uint8_t type = half == 0 ? entry.type1 : entry.type2;
            if (type == VCD_NOOP)
                continue;
            uint64_t length = half == 0 ? entry.size1 : entry.size2;
            // A table size of 0 means that the size follows as an integer, read before any
            // operand.
            if (length == 0 && !instructions.readVarint64(length))
                return fail(VCDiffError::Corrupt, "an instruction's size is missing");
            // pos never passes targetLength, so the subtraction cannot wrap. At pos 90 of 100, a
            // length of 10 fits and 11 fails. This check is what bounds the writes below.
            if (length > targetLength - pos)
                return fail(VCDiffError::Corrupt, "an instruction runs past the end of its window");
            if (type == VCD_ADD) {
                const char* bytes;
                if (!data.readBytes(length, bytes))
                    return fail(VCDiffError::Corrupt, "an ADD has fewer data bytes than its size");
                std::memcpy(window + pos, bytes, size_t(length));
            } else if (type == VCD_RUN) {
                uint8_t byte;
                if (!data.readByte(byte))
                    return fail(VCDiffError::Corrupt, "a RUN has no data byte");
                std::memset(window + pos, byte, size_t(length));
            } else {
                const int mode = half == 0 ? entry.mode1 : entry.mode2;
                uint64_t address;
                // Addresses count through the source segment first and then through this window,
                // so the current place is source.size + pos. With a segment of 100 bytes, address
                // 100 is the window's first byte.
                if (!cache.decode(source.size + pos, mode, addresses, address))
                    return fail(VCDiffError::Corrupt, "a COPY address is missing or not yet written");
                if (!copyToWindow(address, length, pos, source))
                    return false;
            }
            pos += length;
        }
    }
    // A shortfall would leave bytes in m_window that no instruction wrote.
    if (pos != targetLength)
        return fail(VCDiffError::Corrupt, "a window's instructions end before its target does");
    // Interleaved windows need no such test, since the loop ran until their single reader was
    // empty.
    if (!interleaved && (data.remaining() || addresses.remaining()))
        return fail(VCDiffError::Corrupt, "a window has data or addresses left over");
    return true;
}

// One COPY into m_window at pos: first what the address names in the
// source segment, then the rest from this window. The caller checked that
// the address lies before pos and that length fits the window.
bool VCDiffStreamingDecoder::copyToWindow(uint64_t address, uint64_t length, uint64_t pos,
                                          const SourceSegment& source)
{
    char* const window = m_window.get();
    uint64_t done = 0;
    if (address < source.size) {
        // With a segment of 100 bytes, address 95, length 12 and pos 20, 5 bytes come from the
        // segment and 7 from the start of the window.
        done = source.size - address < length ? source.size - address : length;
        if (source.bytes)
            std::memcpy(window + pos, source.bytes + address, size_t(done));
        else if (!m_source->copy(source.position + address, size_t(done), window + pos))
            return fail(VCDiffError::Unreadable, "the dictionary could not be read");
        // Whatever is left continues at the first byte of the window.
        address = source.size;
    }
    // The rest comes from this window, possibly overlapping what it writes:
    // copy in steps no longer than the distance.
    uint64_t from = address - source.size;
    uint64_t to = pos + done;
    // At least 1 whenever bytes are left, because the address lies before pos, so the loop always
    // advances. It stays constant, as both ends move together.
    const uint64_t distance = to - from;
    uint64_t left = length - done;
    while (left > 0) {
        // A distance of 2 and a length of 5 copy 2, 2 and 1 bytes, repeating "ab" as "ababa". Each
        // step reads bytes that are already written, and memcpy never sees overlapping ranges.
        const uint64_t step = left < distance ? left : distance;
        std::memcpy(window + to, window + from, size_t(step));
        to += step;
        from += step;
        left -= step;
    }
    return true;
}

// Verifies the built target, keeps what later windows may copy from and
// hands it to out.
bool VCDiffStreamingDecoder::emitTarget(const WindowSections& sections, OutputStringInterface* out)
{
    const char* const window = m_window.get();
    const size_t length = size_t(sections.targetLength);
    // Checked before anything is kept or handed out, so a mismatch leaves both the history and out
    // without this window.
    if (sections.hasChecksum && adler32(window, length) != sections.expectedChecksum)
        return fail(VCDiffError::Checksum, "a window's checksum does not match its target");
    if (!keepTarget(window, length))
        return false;
    // Advances together with the end of the history, which lets parseWindow check target segments
    // against either.
    m_targetProduced += sections.targetLength;
    out->append(window, length);
    return true;
}

bool VCDiffStreamingDecoder::keepTarget(const char* window, size_t size)
{
    // What later windows may reach is fixed when the target starts.
    if (!m_historyStarted) {
        // A reach of 0 allocates no blocks, and append then just counts the bytes.
        m_history->reset(m_allowVcdTarget ? m_maxTargetWindowSize : 0);
        m_historyStarted = true;
    }
    if (!m_history->append(window, size))
        return fail(VCDiffError::OutOfMemory, "no memory to keep the decoded target");
    return true;
}

// Gathers a VCD_TARGET source segment into one piece; the caller has
// checked that the history holds it.
bool VCDiffStreamingDecoder::gatherTarget(uint64_t position, uint64_t size)
{
    if (!ensureCapacity(m_targetSegment, m_targetSegmentCapacity, size))
        return fail(VCDiffError::OutOfMemory, "no memory for a target segment");
    // The range is valid because parseWindow compared it with the history's begin and with
    // m_targetProduced, which equals the history's end.
    m_history->copy(position, size_t(size), m_targetSegment.get());
    return true;
}

} // namespace vcdiff
