#pragma once

namespace vcdiff {

// VCD_STANDARD_FORMAT is plain RFC 3284 (version byte 0x00). Either extension
// switches to version byte 'S': interleaved puts sizes, data and addresses
// after each instruction, checksum adds an Adler-32 of each target window.
enum VCDiffFormatExtensionFlagValues {
    VCD_STANDARD_FORMAT = 0x00,
    VCD_FORMAT_INTERLEAVED = 0x01,
    VCD_FORMAT_CHECKSUM = 0x02
};
typedef int VCDiffFormatExtensionFlags;

} // namespace vcdiff
