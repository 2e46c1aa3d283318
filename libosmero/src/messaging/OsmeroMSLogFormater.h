#pragma once

#include <vornik/AbstractLogFormatter.h>

namespace bvo {
namespace osmero {

// Shapes the lines the service forwards: the source file's last 30
// characters right-aligned in 30 columns, " L", the line number
// left-aligned in 4 columns ("??" when unknown), then the message.
class OsmeroMSLogFormater : public bvo::AbstractLogFormatter
{
public:
    QString format(const bvo::LogRecord& record) const override;
};

} // namespace osmero
} // namespace bvo
