#pragma once

#include <cstddef>
#include <cstdint>

namespace vcdiff {

// A decoder's dictionary that is not in memory as one piece (a large file
// read as it is needed): the decoder asks it for the bytes of each copy.
class DictionarySource
{
public:
    virtual ~DictionarySource();

    virtual uint64_t size() const = 0;
    // Copies the `count` bytes at `position` to `to`; the decoder asks only
    // within size(). False when they cannot be read.
    virtual bool copy(uint64_t position, size_t count, char* to) = 0;
};

} // namespace vcdiff
