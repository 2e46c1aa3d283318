#pragma once

#include <cstddef>
#include <cstdint>

namespace vcdiff {

// Adler-32 of data (RFC 1950), as the window checksum of the extended format.
uint32_t adler32(const char* data, size_t size);

} // namespace vcdiff
