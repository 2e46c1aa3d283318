#pragma once

#include <vornik/AbstractLoggerOutput.h>

#include <QFile>

namespace bvo {
namespace updater {

// Appends formatted log lines to a file, flushed line by line so that a
// crash loses nothing already logged.
class FileLoggerOutput : public bvo::AbstractLoggerOutput
{
public:
    explicit FileLoggerOutput(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    void write(const bvo::LogRecord& record) override;

private:
    QFile m_file;
};

} // namespace updater
} // namespace bvo
