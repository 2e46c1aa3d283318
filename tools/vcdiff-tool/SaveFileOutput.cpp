#include "SaveFileOutput.h"

#include "InputFile.h"

#include <QSaveFile>

SaveFileOutput::SaveFileOutput(QSaveFile& file, InputFile* dictionary)
    : m_file(file)
    , m_dictionary(dictionary)
{
}

SaveFileOutput& SaveFileOutput::append(const char* s, size_t n)
{
    if (m_file.write(s, qint64(n)) == qint64(n))
        m_size += n;
    if (m_dictionary)
        m_dictionary->releasePages();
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
