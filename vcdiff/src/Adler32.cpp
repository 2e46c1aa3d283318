#include "Adler32.h"

namespace vcdiff {

uint32_t adler32(const char* data, size_t size)
{
    constexpr uint32_t kBase = 65521;
    // Largest run of bytes whose sums cannot overflow 32 bits before reducing.
    constexpr size_t kRun = 5552;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    uint32_t a = 1;
    uint32_t b = 0;
    while (size > 0) {
        size_t n = size < kRun ? size : kRun;
        size -= n;
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

} // namespace vcdiff
