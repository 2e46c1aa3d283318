#include <vornik/FileLoggerOutput.h>

#include <vornik/Filesystem.h>

namespace bvo {

FileLoggerOutput::FileLoggerOutput(const QString& path) : m_file(path)
{
    Filesystem::mkpathOpen(m_file, QIODevice::WriteOnly | QIODevice::Append, Filesystem::Text);
}

void FileLoggerOutput::write(const LogRecord& record)
{
    if (!m_file.isOpen())
        return;
    m_file.write(formatter()->format(record).toUtf8() + '\n');
    m_file.flush();
}

} // namespace bvo
