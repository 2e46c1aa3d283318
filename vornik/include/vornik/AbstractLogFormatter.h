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

} // namespace bvo
