/*
 * Hands log records to a list of outputs, each with its own minimum level. A Stream gathers items
 * and logs them as one message when it is destroyed. log() drops a message no output keeps, passes
 * the rest through the thread's LogBound, escapes the text and writes it to the outputs that want
 * its level. One mutex guards the list and the writing.
 */
#include <vornik/Logger.h>

#include <vornik/EscapedText.h>
#include <vornik/KeptEnvironment.h>
#include <vornik/LogBound.h>
#include <vornik/StandardErrorLoggerOutput.h>

#include <QMutexLocker>
#include <QtGlobal>

#include <algorithm>

namespace bvo {

Logger::Logger()
{
    m_console.reset(new StandardErrorLoggerOutput);
    bool ok = false;
    const int threshold = KeptEnvironment::value("BV_LOG_LEVEL").toInt(&ok);
    // An unset variable or text that is no number fails toInt(), and the threshold is then 3.
    m_console->setMinimumLevel(ok ? threshold : 3);
    m_outputs.append(m_console);
}

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

// Takes no lock itself: wants() and log() call it with m_mutex held.
bool Logger::keeps(int level) const
{
    return std::any_of(m_outputs.cbegin(), m_outputs.cend(),
                       [level](const auto& output) { return level >= output->minimumLevel(); });
}

bool Logger::wants(int level)
{
    QMutexLocker locker(&m_mutex);
    return keeps(level);
}

void Logger::log(const QString& message, const char* file, const char* function, int line, int level)
{
    QMutexLocker locker(&m_mutex);
    // Traces are frequent on hot paths: build nothing unless an output keeps them.
    if (!keeps(level))
        return;
    QString text = message;
    // Comes after the first level test, so that messages no output keeps use up none of the bound.
    // admit() may swap in the cut line and its level, which is why the level is tested again.
    if (LogBound* bound = LogBound::current()) {
        if (!bound->admit(text, level) || !keeps(level))
            return;
    }
    // A message may carry text from outside: it stays one line, and tells a
    // terminal that shows it nothing.
    const LogRecord record{EscapedText::of(text), QString::fromUtf8(file), QString::fromUtf8(function), line, level,
                           QDateTime::currentDateTime()};
    // Written with the mutex still held, so records from several threads reach an output one at a
    // time, and removeOutput() waits for a write under way.
    for (const auto& output : qAsConst(m_outputs)) {
        if (level >= output->minimumLevel())
            output->write(record);
    }
}

void Logger::addOutput(QSharedPointer<AbstractLoggerOutput> output)
{
    QMutexLocker locker(&m_mutex);
    m_outputs.append(output);
}

void Logger::removeOutput(const QSharedPointer<AbstractLoggerOutput>& output)
{
    QMutexLocker locker(&m_mutex);
    m_outputs.removeAll(output);
}

Logger::Stream::Stream(const char* file, const char* function, int line, int level)
    : m_file(file), m_function(function), m_line(line), m_level(level)
{
}

Logger::Stream::~Stream()
{
    Logger::instance().log(m_text, m_file, m_function, m_line, m_level);
}

void Logger::Stream::append(const QString& item)
{
    // A flag rather than a test for empty text, so that an empty first item still counts: "" and
    // then "a" give " a".
    if (!m_first)
        m_text += QLatin1Char(' ');
    m_first = false;
    m_text += item;
}

Logger::Stream& Logger::Stream::operator<<(const char* text) { append(QString::fromUtf8(text)); return *this; }
Logger::Stream& Logger::Stream::operator<<(const QString& text) { append(text); return *this; }
Logger::Stream& Logger::Stream::operator<<(const QByteArray& bytes) { append(QString::fromUtf8(bytes)); return *this; }
Logger::Stream& Logger::Stream::operator<<(bool value) { append(value ? QStringLiteral("true") : QStringLiteral("false")); return *this; }
// Shown as its Latin-1 character, not as a number: 'A' gives A, while the int 65 gives 65.
Logger::Stream& Logger::Stream::operator<<(char value) { append(QString(QLatin1Char(value))); return *this; }
Logger::Stream& Logger::Stream::operator<<(int value) { append(QString::number(value)); return *this; }
Logger::Stream& Logger::Stream::operator<<(unsigned int value) { append(QString::number(value)); return *this; }
Logger::Stream& Logger::Stream::operator<<(long value) { append(QString::number(value)); return *this; }
Logger::Stream& Logger::Stream::operator<<(unsigned long value) { append(QString::number(value)); return *this; }
Logger::Stream& Logger::Stream::operator<<(long long value) { append(QString::number(value)); return *this; }
Logger::Stream& Logger::Stream::operator<<(unsigned long long value) { append(QString::number(value)); return *this; }
// QString::number() keeps six significant digits by default, so 1234567.0 reads 1.23457e+06.
Logger::Stream& Logger::Stream::operator<<(double value) { append(QString::number(value)); return *this; }

} // namespace bvo
