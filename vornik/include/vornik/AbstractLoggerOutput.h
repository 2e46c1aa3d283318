#pragma once

#include <vornik/DefaultLogFormatter.h>
#include <vornik/VornikExport.h>

#include <QSharedPointer>

namespace bvo {

// A destination of log lines. The logger calls write() under its own lock,
// so an output needs no locking of its own. Starts with a
// DefaultLogFormatter and shows every level.
class VORNIK_EXPORT AbstractLoggerOutput
{
public:
    AbstractLoggerOutput();
    virtual ~AbstractLoggerOutput() = default;

    // Lines below this level are not written to this output.
    void setMinimumLevel(int level) { m_minimumLevel = level; }
    int minimumLevel() const { return m_minimumLevel; }

    void setFormatter(QSharedPointer<AbstractLogFormatter> formatter) { m_formatter = formatter; }
    QSharedPointer<AbstractLogFormatter> formatter() const { return m_formatter; }

    virtual void write(const LogRecord& record) = 0;

private:
    int m_minimumLevel = 0;
    QSharedPointer<AbstractLogFormatter> m_formatter;
};

} // namespace bvo
