#pragma once

#include <vornik/AbstractLoggerOutput.h>

namespace bvo {
namespace osmero {

// The engine's lines as osmero-update --verbose writes them to standard
// error: its warnings and errors that a user can act on. Lines the engine
// writes at those levels on every healthy run (the order of its work, a
// patch chain it tried before another, an optional file it did not find)
// are details: only the log file gets them.
class ConsoleLogOutput : public bvo::AbstractLoggerOutput
{
public:
    ConsoleLogOutput();

    static bool isRoutine(const bvo::LogRecord& record);

    void write(const bvo::LogRecord& record) override;
};

} // namespace osmero
} // namespace bvo
