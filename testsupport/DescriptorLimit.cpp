/*
 * Lowers the soft limit at construction and puts the saved values back at destruction, if the
 * lowering worked.
 */
#include "DescriptorLimit.h"

DescriptorLimit::DescriptorLimit(rlim_t limit)
{
    if (::getrlimit(RLIMIT_NOFILE, &m_before) != 0)
        return;
    struct rlimit lowered = m_before;
    // The smaller value wins: asking for 4096 under a soft limit of 1024 keeps 1024.
    lowered.rlim_cur = limit < m_before.rlim_cur ? limit : m_before.rlim_cur;
    m_valid = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

DescriptorLimit::~DescriptorLimit()
{
    if (m_valid)
        ::setrlimit(RLIMIT_NOFILE, &m_before);
}
