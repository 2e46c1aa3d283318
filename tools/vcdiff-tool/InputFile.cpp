/*
 * Offers an input file as one pointer and length, whether open mapped it or fell back to reading a
 * copy.
 */
#include "InputFile.h"

#include <sys/mman.h>

bool InputFile::open(const char* path)
{
    m_file.setFileName(QString::fromLocal8Bit(path));
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // A zero-length mapping fails, so an empty file stays unmapped and data() points at the empty
    // m_copy.
    if (m_file.size() == 0)
        return true;
    m_mapped = m_file.map(0, m_file.size());
    if (m_mapped)
        return true;
    m_copy = m_file.readAll();
    return m_file.error() == QFileDevice::NoError && m_copy.size() == m_file.size();
}

const char* InputFile::data() const
{
    return m_mapped ? reinterpret_cast<const char*>(m_mapped) : m_copy.constData();
}

size_t InputFile::size() const
{
    return size_t(m_file.size());
}

void InputFile::releasePages()
{
    if (m_mapped)
        madvise(m_mapped, size_t(m_file.size()), MADV_DONTNEED);
}
