#pragma once

#include <vornik/Logger.h>

#include <QList>
#include <QMutex>
#include <QStringList>

// Records every log line written while it lives, for tests that assert the
// system's own log lines.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<bvo::LogRecord> records() const;
    QStringList messages(int level = -1) const;

    // True when a line at `level` (any level when -1) contains `text`.
    bool contains(const QString& text, int level = -1) const;
    int count(const QString& text, int level = -1) const;
    void clear();

private:
    class Output;
    QSharedPointer<Output> m_output;
};
