#pragma once

#include <vornik/AbstractLogFormatter.h>

namespace bvo {
namespace osmero {

// The engine's log lines as osmero-update --verbose shows them among its
// own: "warning: message", without time stamp or source.
class ConsoleLogFormatter : public bvo::AbstractLogFormatter
{
public:
    QString format(const bvo::LogRecord& record) const override;
};

} // namespace osmero
} // namespace bvo
