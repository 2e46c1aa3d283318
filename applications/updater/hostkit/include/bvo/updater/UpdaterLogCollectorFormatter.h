#pragma once

#include <bvo/updater/HostkitExport.h>

#include <vornik/AbstractLogFormatter.h>

namespace bvo {
namespace updater {

// Reduces a log record to its bare message.
class HOSTKIT_EXPORT UpdaterLogCollectorFormatter : public bvo::AbstractLogFormatter
{
public:
    QString format(const bvo::LogRecord& record) const override;
};

} // namespace updater
} // namespace bvo
