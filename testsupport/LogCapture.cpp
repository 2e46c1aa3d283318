/*
 * Collects log records through an output registered with the logger for the capture's lifetime.
 * The output and its readers share one list under a mutex, and the text queries all work on a copy
 * taken by records().
 */
#include "LogCapture.h"

#include <QMutexLocker>

class LogCapture::Output : public bvo::AbstractLoggerOutput
{
public:
    void write(const bvo::LogRecord& record) override
    {
        // Lines may be logged from other threads while a test reads the list.
        QMutexLocker locker(&mutex);
        records.append(record);
    }

    mutable QMutex mutex;
    QList<bvo::LogRecord> records;
};

LogCapture::LogCapture() : m_output(new Output)
{
    bvo::Logger::instance().addOutput(m_output);
}

LogCapture::~LogCapture()
{
    bvo::Logger::instance().removeOutput(m_output);
}

QList<bvo::LogRecord> LogCapture::records() const
{
    QMutexLocker locker(&m_output->mutex);
    return m_output->records;
}

QStringList LogCapture::messages(int level) const
{
    QStringList result;
    // Loops over the copy, so the mutex is not held while the messages are filtered.
    for (const auto& record : records()) {
        if (level < 0 || record.level == level)
            result.append(record.message);
    }
    return result;
}

bool LogCapture::contains(const QString& text, int level) const
{
    return count(text, level) > 0;
}

int LogCapture::count(const QString& text, int level) const
{
    int n = 0;
    for (const auto& message : messages(level)) {
        if (message.contains(text))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_output->mutex);
    m_output->records.clear();
}
