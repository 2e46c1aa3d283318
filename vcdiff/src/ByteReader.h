#pragma once

#include <cstddef>
#include <cstdint>

namespace vcdiff {

// Bounds-checked cursor over bytes from a delta. Every read says whether
// the input held what was asked; nothing is read past the end.
class ByteReader
{
public:
    enum class Result { Ok, Short, Bad };

    ByteReader(const char* data, size_t size)
        : m_pos(reinterpret_cast<const uint8_t*>(data))
        , m_end(m_pos + size)
    {
    }

    size_t remaining() const { return size_t(m_end - m_pos); }
    const char* position() const { return reinterpret_cast<const char*>(m_pos); }

    bool readByte(uint8_t& value)
    {
        if (m_pos == m_end)
            return false;
        value = *m_pos++;
        return true;
    }

    bool readBytes(uint64_t count, const char*& bytes)
    {
        if (count > remaining())
            return false;
        bytes = position();
        m_pos += count;
        return true;
    }

    // Base-128 integer, most significant digit first. Bad when it does not
    // fit 64 bits, Short when the input ends inside it.
    Result readVarint(uint64_t& value)
    {
        uint64_t result = 0;
        for (const uint8_t* p = m_pos; p != m_end; ++p) {
            if (result > (UINT64_MAX >> 7))
                return Result::Bad;
            result = (result << 7) | (*p & 0x7f);
            if (!(*p & 0x80)) {
                m_pos = p + 1;
                value = result;
                return Result::Ok;
            }
        }
        return Result::Short;
    }

    bool readVarint64(uint64_t& value) { return readVarint(value) == Result::Ok; }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

} // namespace vcdiff
