#pragma once

#include <vornik/AbstractLoggerOutput.h>
#include <vornik/VornikExport.h>

namespace bvo {

// Writes formatted lines to standard error.
class VORNIK_EXPORT StandardErrorLoggerOutput : public AbstractLoggerOutput
{
public:
    void write(const LogRecord& record) override;
};

} // namespace bvo
