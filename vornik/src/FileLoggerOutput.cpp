#include "FileLoggerOutput.h"

#include <vornik/Filesystem.h>

namespace bvo {
namespace updater {

FileLoggerOutput::FileLoggerOutput(const QString& path) : m_file(path)
{
    bvo::Filesystem::mkpathOpen(m_file, QIODevice::WriteOnly | QIODevice::Append, bvo::Filesystem::Text);
}

void FileLoggerOutput::write(const bvo::LogRecord& record)
{
    if (!m_file.isOpen())
        return;
    m_file.write(formatter()->format(record).toUtf8() + '\n');
    m_file.flush();
}

} // namespace updater
} // namespace bvo
