#pragma once

#include <sys/resource.h>

// This process's limit on open descriptors lowered for a scope (its soft
// limit, RLIMIT_NOFILE), and restored when it ends: a step that keeps a
// descriptor per level of a tree fails within it.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t limit);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    // False when the limit could not be lowered.
    bool isValid() const { return m_valid; }

private:
    struct rlimit m_before;
    bool m_valid = false;
};
