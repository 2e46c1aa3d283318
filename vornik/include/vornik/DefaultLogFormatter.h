/*
 * Turns a log record into text behind the AbstractLogFormatter interface, adding no fields of its
 * own.
 */
#pragma once

#include <vornik/AbstractLogFormatter.h>
#include <vornik/VornikExport.h>

namespace bvo {

// "2026-12-14 13:39:19.123 [3] message (function file:line)"
class VORNIK_EXPORT DefaultLogFormatter : public AbstractLogFormatter
{
public:
    QString format(const LogRecord& record) const override;
};

} // namespace bvo
