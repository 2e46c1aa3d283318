#pragma once

namespace vcdiff {

// Why the decoder or the encoder failed, as a caller can test it; the
// codec's ErrorMessage() says where it happened.
enum class VCDiffError {
    None,
    Misuse,      // a call out of order or without its arguments
    BadHeader,   // not a VCDIFF delta, or a version this decoder does not read
    Unsupported, // valid VCDIFF using a feature this codec leaves out
    Corrupt,     // a window that does not decode
    TooLarge,    // over a size limit the caller set
    Checksum,    // a window's checksum does not match its target
    Truncated,   // the input ended inside the header or a window
    OutOfMemory,
    Unreadable,  // a dictionary source could not give the bytes copied
};

} // namespace vcdiff
