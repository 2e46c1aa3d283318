/*
 * Formats a log record as its bare message, leaving out the level.
 */
#include <bvo/updater/UpdaterLogCollectorFormatter.h>

namespace bvo {
namespace updater {

QString UpdaterLogCollectorFormatter::format(const bvo::LogRecord& record) const
{
    return record.message;
}

} // namespace updater
} // namespace bvo
