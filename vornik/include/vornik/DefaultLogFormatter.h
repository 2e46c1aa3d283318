#pragma once

#include <vornik/AbstractLogFormatter.h>

namespace bvo {

// "2026-12-14 13:39:19.123 [3] message (function file:line)"
class DefaultLogFormatter : public AbstractLogFormatter
{
public:
    QString format(const LogRecord& record) const override;
};

} // namespace bvo
