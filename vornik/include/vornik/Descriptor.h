#pragma once

#include <vornik/VornikExport.h>

namespace bvo {

// An open file descriptor, closed with its owner. Move-only.
class VORNIK_EXPORT Descriptor
{
public:
    Descriptor() = default;
    // Takes `descriptor` (-1 for none) to close it.
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    // The descriptor, no longer closed here.
    int release();

private:
    int m_descriptor = -1;
};

} // namespace bvo
