#pragma once

#include <vornik/AbstractLoggerOutput.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

namespace bvo {

// Process-wide logger. Levels: 0 and 1 traces, 2 details, 3 information,
// 4 warnings, 5 errors, 6 critical, 7 text printed by update scripts.
// Starts with one standard-error output that shows levels 3 and above
// (BV_LOG_LEVEL in the process environment changes that threshold). Every
// message reaches the outputs escaped (EscapedText): one record, one line.
// A thread under a LogBound logs within it.
class VORNIK_EXPORT Logger
{
public:
    static Logger& instance();

    void log(const QString& message, const char* file, const char* function, int line, int level);
    // Whether an output keeps messages of `level`: BV_LOG builds none that
    // nothing keeps.
    bool wants(int level);

    void addOutput(QSharedPointer<AbstractLoggerOutput> output);
    void removeOutput(const QSharedPointer<AbstractLoggerOutput>& output);
    // The standard-error output the logger starts with, so that a program
    // can choose what its console shows.
    QSharedPointer<AbstractLoggerOutput> console() const { return m_console; }

    // Collects items separated by one space, as a debug stream does, and
    // writes them as one line when it goes out of scope.
    class Stream
    {
    public:
        Stream(const char* file, const char* function, int line, int level);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        Stream& operator<<(const char* text);
        Stream& operator<<(const QString& text);
        Stream& operator<<(const QByteArray& bytes);
        Stream& operator<<(bool value);
        Stream& operator<<(char value);
        Stream& operator<<(int value);
        Stream& operator<<(unsigned int value);
        Stream& operator<<(long value);
        Stream& operator<<(unsigned long value);
        Stream& operator<<(long long value);
        Stream& operator<<(unsigned long long value);
        Stream& operator<<(double value);

    private:
        void append(const QString& item);

        QString m_text;
        bool m_first = true;
        const char* m_file;
        const char* m_function;
        int m_line;
        int m_level;
    };

private:
    Logger();
    bool keeps(int level) const; // with m_mutex held

    QMutex m_mutex;
    QList<QSharedPointer<AbstractLoggerOutput>> m_outputs;
    QSharedPointer<AbstractLoggerOutput> m_console;
};

} // namespace bvo

#define BV_LOG(level, message) \
    do { \
        if (::bvo::Logger::instance().wants(level)) \
            ::bvo::Logger::instance().log((message), __FILE__, __func__, __LINE__, (level)); \
    } while (false)
#define bvLog(level) ::bvo::Logger::Stream(__FILE__, __func__, __LINE__, (level))
