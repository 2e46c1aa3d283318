#pragma once

#include <vornik/AbstractLoggerOutput.h>
#include <vornik/VornikExport.h>

#include <QFile>

namespace bvo {

// Appends formatted log lines to a file, flushed line by line so that a
// crash loses nothing already logged. The file and its missing folders are
// made where needed, and reached through no symbolic link but root's or
// this process's user's (TrustedLinksPath): a log that root opens in
// another user's folder never lands in a file of root's.
class VORNIK_EXPORT FileLoggerOutput : public AbstractLoggerOutput
{
public:
    explicit FileLoggerOutput(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    // Why the file could not be opened.
    QString errorString() const { return m_why; }
    void write(const LogRecord& record) override;

private:
    QFile m_file;
    QString m_why;
};

} // namespace bvo
