#pragma once

#include <vcdiff/OutputStringInterface.h>

#include <string>

namespace vcdiff {

// Output into a std::string the caller owns and keeps alive.
class StringOutput : public OutputStringInterface
{
public:
    explicit StringOutput(std::string& target);

    StringOutput& append(const char* s, size_t n) override;
    void clear() override;
    void push_back(char c) override;
    void ReserveAdditionalBytes(size_t n) override;
    size_t size() const override;

private:
    std::string& m_target; // not owned
};

} // namespace vcdiff
