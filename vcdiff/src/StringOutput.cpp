/*
 * Forwards output calls to a std::string held by the caller, which receives the bytes directly.
 */
#include <vcdiff/StringOutput.h>

namespace vcdiff {

StringOutput::StringOutput(std::string& target)
    : m_target(target)
{
}

StringOutput& StringOutput::append(const char* s, size_t n)
{
    m_target.append(s, n);
    return *this;
}

void StringOutput::clear()
{
    m_target.clear();
}

void StringOutput::push_back(char c)
{
    m_target.push_back(c);
}

void StringOutput::ReserveAdditionalBytes(size_t n)
{
    // reserve takes a total capacity, hence the current size is added.
    m_target.reserve(m_target.size() + n);
}

size_t StringOutput::size() const
{
    return m_target.size();
}

} // namespace vcdiff
