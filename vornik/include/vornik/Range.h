#pragma once

#include <vornik/Logger.h>

#include <utility>

namespace bvo {

// A range of values with both bounds included, first <= last. Given bounds
// in the wrong order, it logs a warning and swaps them.
template<typename T>
class Range
{
public:
    Range() = default;
    Range(T first, T last) { setRange(first, last); }

    void setRange(T first, T last)
    {
        if (first > last) {
            BV_LOG(4, QStringLiteral("Setting a range where the lower bound is smaller than the upper"));
            std::swap(first, last);
        }
        m_first = first;
        m_last = last;
    }

    T first() const { return m_first; }
    T last() const { return m_last; }
    // last - first + 1 (wraps to 0 for a range over every value of T).
    T size() const { return T(m_last - m_first + 1); }

    friend bool operator==(const Range& a, const Range& b) { return a.m_first == b.m_first && a.m_last == b.m_last; }
    friend bool operator!=(const Range& a, const Range& b) { return !(a == b); }

private:
    T m_first = T();
    T m_last = T();
};

} // namespace bvo
