#pragma once

#include <cstddef>

namespace vcdiff {

// Where the codec writes what it produces. The caller owns the storage; the
// codec only appends, and calls ReserveAdditionalBytes as a hint before a
// large append.
class OutputStringInterface
{
public:
    virtual ~OutputStringInterface();

    virtual OutputStringInterface& append(const char* s, size_t n) = 0;
    virtual void clear() = 0;
    virtual void push_back(char c) = 0;
    virtual void ReserveAdditionalBytes(size_t n) = 0;
    virtual size_t size() const = 0;
};

} // namespace vcdiff
