#pragma once

#include <vcdiff/VCDiffError.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vcdiff {

class DictionarySource;
class OutputStringInterface;
class TargetHistory;

// Decodes a delta given in chunks split at any byte. Start with the
// dictionary, feed chunks, then Finish. Input is hostile: any malformed,
// truncated or oversized delta fails, and after a failure every further
// chunk is refused until the next StartDecoding. ErrorCode() and
// ErrorMessage() say why the last call failed.
//
// Reads the standard format (version 0) and the extended one (version 'S':
// interleaved windows, a window checksum as an integer after the section
// lengths). In the standard format the checksum bit carries xdelta3's four
// big-endian Adler-32 bytes instead, verified as well; xdelta3's
// application header is skipped. Secondary compressors and custom code
// tables are refused.
class VCDiffStreamingDecoder
{
public:
    VCDiffStreamingDecoder();
    ~VCDiffStreamingDecoder();
    VCDiffStreamingDecoder(const VCDiffStreamingDecoder&) = delete;
    VCDiffStreamingDecoder& operator=(const VCDiffStreamingDecoder&) = delete;

    // dictionary is not copied: the caller keeps it alive until Finish.
    void StartDecoding(const char* dictionary, size_t size);
    // The same with a dictionary read as copies need it (not owned, may be
    // null for none); a copy it cannot give fails the decode.
    void StartDecoding(DictionarySource* dictionary);
    // Appends every completed target window to out; keeps a partial window
    // for the next call. Memory stays bounded whatever the target's size:
    // the current window, the input of one window, and the target history
    // below.
    bool DecodeChunkToInterface(const char* data, size_t size, OutputStringInterface* out);
    // False when the input ended inside the header or a window, or failed.
    bool FinishDecoding();

    // A delta whose target exceeds these is refused (defaults: 2 GiB for the
    // file, 64 MiB for a window). The file limit cannot go below what was
    // already decoded: false then.
    bool SetMaximumTargetFileSize(size_t size);
    bool SetMaximumTargetWindowSize(size_t size);
    // Whether windows may copy from the target already produced (default
    // yes). They may reach back as far as the maximum window size at the
    // first window: that much of the latest target is kept.
    void SetAllowVcdTarget(bool allow);

    // None while nothing failed; kept until the next StartDecoding.
    VCDiffError ErrorCode() const { return m_error; }
    // One short line, empty while nothing failed.
    const char* ErrorMessage() const { return m_errorMessage; }

private:
    enum class State { Idle, Header, Windows, Failed };

    void start(const char* dictionary, DictionarySource* source, uint64_t size);
    size_t parse(const char* data, size_t size, OutputStringInterface* out);
    size_t parseHeader(const char* data, size_t size);
    size_t parseWindow(const char* data, size_t size, OutputStringInterface* out);
    // source is null when the segment at sourcePosition is read from
    // m_source.
    bool decodeBody(const char* body, size_t size, const char* source, uint64_t sourcePosition,
                    uint64_t sourceSize, bool hasChecksum, OutputStringInterface* out);
    struct WindowSections;
    struct SourceSegment;
    bool readSections(const char* body, size_t size, WindowSections& sections);
    bool buildTarget(const WindowSections& sections, const SourceSegment& source);
    bool copyToWindow(uint64_t address, uint64_t length, uint64_t pos, const SourceSegment& source);
    bool emitTarget(const WindowSections& sections, OutputStringInterface* out);
    bool fail(VCDiffError error, const char* message);
    bool gatherTarget(uint64_t position, uint64_t size);
    bool keepTarget(const char* window, size_t size);

    State m_state = State::Idle;
    VCDiffError m_error = VCDiffError::None;
    const char* m_errorMessage = "";
    const char* m_dictionary = nullptr; // not owned
    DictionarySource* m_source = nullptr; // not owned; used when m_dictionary is null
    uint64_t m_dictionarySize = 0;
    bool m_extendedFormat = false; // version 'S': interleaving and checksums
    bool m_allowVcdTarget = true;
    uint64_t m_maxTargetFileSize;
    uint64_t m_maxTargetWindowSize;
    uint64_t m_targetProduced = 0;
    std::string m_pending; // input not yet parsed
    std::unique_ptr<TargetHistory> m_history;
    bool m_historyStarted = false;
    std::unique_ptr<char[]> m_targetSegment; // a VCD_TARGET source gathered from m_history
    size_t m_targetSegmentCapacity = 0;
    std::unique_ptr<char[]> m_window; // the window being built
    size_t m_windowCapacity = 0;
};

} // namespace vcdiff
