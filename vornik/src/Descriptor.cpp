/*
 * Owns one file descriptor: destruction and move assignment close the one held, while release()
 * hands it out and leaves -1, so it is not closed twice.
 */
#include <vornik/Descriptor.h>

#include <unistd.h>

namespace bvo {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (isValid())
            ::close(m_descriptor);
        m_descriptor = other.release();
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (isValid())
        ::close(m_descriptor);
}

int Descriptor::release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

} // namespace bvo
