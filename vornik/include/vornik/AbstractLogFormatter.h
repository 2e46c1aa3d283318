#pragma once

#include <vornik/LogRecord.h>
#include <vornik/VornikExport.h>

namespace bvo {

// Turns a record into the text an output writes.
class VORNIK_EXPORT AbstractLogFormatter
{
public:
    virtual ~AbstractLogFormatter() = default;
    virtual QString format(const LogRecord& record) const = 0;
};

} // namespace bvo
