#pragma once

#include <vornik/AbstractLoggerOutput.h>

namespace bvo {

// Writes formatted lines to standard error.
class StandardErrorLoggerOutput : public AbstractLoggerOutput
{
public:
    void write(const LogRecord& record) override;
};

} // namespace bvo
