#pragma once

#include <vornik/LogRecord.h>

namespace bvo {

// Turns a record into the text an output writes.
class AbstractLogFormatter
{
public:
    virtual ~AbstractLogFormatter() = default;
    virtual QString format(const LogRecord& record) const = 0;
};

// "2026-12-14 13:39:19.123 [3] message (function file:line)"
class DefaultLogFormatter : public AbstractLogFormatter
{
public:
    QString format(const LogRecord& record) const override;
};

} // namespace bvo
