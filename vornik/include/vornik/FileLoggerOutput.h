#pragma once

#include <vornik/AbstractLoggerOutput.h>
#include <vornik/VornikExport.h>

#include <QFile>

namespace bvo {

// Appends formatted log lines to a file, flushed line by line so that a
// crash loses nothing already logged.
class VORNIK_EXPORT FileLoggerOutput : public AbstractLoggerOutput
{
public:
    explicit FileLoggerOutput(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    void write(const LogRecord& record) override;

private:
    QFile m_file;
};

} // namespace bvo
