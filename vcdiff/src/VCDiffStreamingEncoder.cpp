/*
 * Writes a VCDIFF delta into a caller's output: a five-byte header at the start, then one or more
 * windows of encoded target. A successful start must come before chunks or the finish, and after
 * the finish a new start is needed. Misuse makes a call return false and records an error, which
 * stays until a start succeeds.
 */
#include <vcdiff/VCDiffStreamingEncoder.h>

#include <vcdiff/HashedDictionary.h>
#include <vcdiff/OutputStringInterface.h>

#include "WindowEncoder.h"

#include <string>

namespace vcdiff {

namespace {
// Windows stay within what common decoders accept by default.
constexpr size_t kMaxWindow = size_t(1) << 23;
} // namespace

VCDiffStreamingEncoder::VCDiffStreamingEncoder(const HashedDictionary* dictionary,
                                               VCDiffFormatExtensionFlags formatFlags,
                                               bool lookForTargetMatches)
    : m_dictionary(dictionary)
    , m_flags(formatFlags)
    , m_lookForTargetMatches(lookForTargetMatches)
{
}

VCDiffStreamingEncoder::~VCDiffStreamingEncoder() = default;

bool VCDiffStreamingEncoder::StartEncodingToInterface(OutputStringInterface* out)
{
    if (!out)
        return fail(VCDiffError::Misuse, "no output");
    if (!m_dictionary || !m_dictionary->index())
        return fail(VCDiffError::Misuse, "the dictionary was not initialised");
    m_error = VCDiffError::None;
    m_errorMessage = "";
    // A fresh encoder per delta drops the copy offset carried between windows. It keeps the
    // dictionary's pointers, so the dictionary must outlive the encoding.
    m_windowEncoder = std::make_unique<WindowEncoder>(
        m_dictionary->data(), m_dictionary->size(), m_dictionary->index(),
        (m_flags & VCD_FORMAT_INTERLEAVED) != 0, (m_flags & VCD_FORMAT_CHECKSUM) != 0,
        m_lookForTargetMatches);
    // Magic, then the version: 'S' when an extension of the format is used.
    const char header[5] = {char(0xD6), char(0xC3), char(0xC4),
                            char(m_flags & (VCD_FORMAT_INTERLEAVED | VCD_FORMAT_CHECKSUM) ? 'S' : 0),
                            0};
    out->append(header, sizeof header);
    m_started = true;
    m_wroteWindow = false;
    return true;
}

bool VCDiffStreamingEncoder::EncodeChunkToInterface(const char* data, size_t size,
                                                    OutputStringInterface* out)
{
    if (!m_started)
        return fail(VCDiffError::Misuse, "encoding was not started");
    if (!out || (!data && size > 0))
        return fail(VCDiffError::Misuse, "no output or no input bytes");
    std::string window;
    // A 20 MiB chunk becomes windows of 8, 8 and 4 MiB. Chunks are not joined, so many tiny ones
    // cost a window each; an empty one writes nothing.
    for (size_t done = 0; done < size;) {
        const size_t piece = size - done < kMaxWindow ? size - done : kMaxWindow;
        // encode() appends, so without this the previous window would be sent again.
        window.clear();
        m_windowEncoder->encode(data + done, piece, window);
        out->append(window.data(), window.size());
        done += piece;
        m_wroteWindow = true;
    }
    return true;
}

bool VCDiffStreamingEncoder::FinishEncodingToInterface(OutputStringInterface* out)
{
    if (!m_started)
        return fail(VCDiffError::Misuse, "encoding was not started");
    if (!out)
        return fail(VCDiffError::Misuse, "no output");
    // Some decoders refuse a delta without windows: an empty target gets an empty one.
    if (!m_wroteWindow) {
        std::string window;
        m_windowEncoder->encode(nullptr, 0, window);
        out->append(window.data(), window.size());
    }
    // Further chunks are now refused until the next start, which writes a new header.
    m_started = false;
    return true;
}

// Returns false so that callers can record the error and leave in one statement.
bool VCDiffStreamingEncoder::fail(VCDiffError error, const char* message)
{
    m_error = error;
    m_errorMessage = message;
    return false;
}

} // namespace vcdiff
