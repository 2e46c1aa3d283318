#pragma once

#include <vcdiff/VCDiffError.h>
#include <vcdiff/VCDiffFormatExtensionFlags.h>

#include <cstddef>
#include <memory>

namespace vcdiff {

class HashedDictionary;
class OutputStringInterface;
class WindowEncoder;

// Encodes a target given in chunks against a dictionary. Start writes the
// file header, each chunk becomes one or more windows of at most 8 MiB,
// Finish closes (writing one empty window if the target was empty, as some
// decoders refuse a delta without windows). Matches are found in the whole
// dictionary and, with lookForTargetMatches, earlier in the same window.
class VCDiffStreamingEncoder
{
public:
    // dictionary is not owned and must have been Init()ed; it stays alive
    // as long as this encoder.
    VCDiffStreamingEncoder(const HashedDictionary* dictionary,
                           VCDiffFormatExtensionFlags formatFlags,
                           bool lookForTargetMatches);
    ~VCDiffStreamingEncoder();
    VCDiffStreamingEncoder(const VCDiffStreamingEncoder&) = delete;
    VCDiffStreamingEncoder& operator=(const VCDiffStreamingEncoder&) = delete;

    // False when the dictionary was not Init()ed.
    bool StartEncodingToInterface(OutputStringInterface* out);
    // False before Start.
    bool EncodeChunkToInterface(const char* data, size_t size, OutputStringInterface* out);
    // False when encoding was never started.
    bool FinishEncodingToInterface(OutputStringInterface* out);

    // Why the last call failed: None while nothing failed; kept until the
    // next successful Start.
    VCDiffError ErrorCode() const { return m_error; }
    // One short line, empty while nothing failed.
    const char* ErrorMessage() const { return m_errorMessage; }

private:
    bool fail(VCDiffError error, const char* message);

    const HashedDictionary* m_dictionary; // not owned
    VCDiffFormatExtensionFlags m_flags;
    bool m_lookForTargetMatches;
    bool m_started = false;
    bool m_wroteWindow = false;
    VCDiffError m_error = VCDiffError::None;
    const char* m_errorMessage = "";
    std::unique_ptr<WindowEncoder> m_windowEncoder;
};

} // namespace vcdiff
