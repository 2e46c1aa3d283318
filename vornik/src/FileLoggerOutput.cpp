/*
 * Appends log records as UTF-8 lines to a file opened once, in the constructor; if that fails,
 * m_why holds the reason and write() drops its records.
 */
#include <vornik/FileLoggerOutput.h>

#include <vornik/TrustedLinksPath.h>

#include <QFileInfo>

namespace bvo {

FileLoggerOutput::FileLoggerOutput(const QString& path) : m_file(path)
{
    Descriptor file = TrustedLinksPath::openForAppend(QFileInfo(path).absoluteFilePath(), &m_why);
    if (!file.isValid())
        return;
    // Released only once m_file has taken over closing the descriptor.
    if (m_file.open(file.get(), QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                    QFileDevice::AutoCloseHandle))
        file.release();
    else
        m_why = m_file.errorString();
}

void FileLoggerOutput::write(const LogRecord& record)
{
    if (!m_file.isOpen())
        return;
    m_file.write(formatter()->format(record).toUtf8() + '\n');
    m_file.flush();
}

} // namespace bvo
