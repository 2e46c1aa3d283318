#include "SaveFileOutput.h"

#include <QSaveFile>

#include <fcntl.h>

SaveFileOutput::SaveFileOutput(QSaveFile& file)
    : m_file(file)
{
}

SaveFileOutput& SaveFileOutput::append(const char* s, size_t n)
{
    if (m_file.write(s, qint64(n)) == qint64(n) && m_file.flush()) {
        // Starts writing the bytes to disk now, while the next window is
        // decoded, instead of all at once in the sync before the rename.
        sync_file_range(m_file.handle(), off64_t(m_size), off64_t(n), SYNC_FILE_RANGE_WRITE);
        m_size += n;
    }
    return *this;
}

// Nothing the decoder does needs to take written bytes back.
void SaveFileOutput::clear()
{
}

void SaveFileOutput::push_back(char c)
{
    append(&c, 1);
}

void SaveFileOutput::ReserveAdditionalBytes(size_t)
{
}

size_t SaveFileOutput::size() const
{
    return m_size;
}
