/*
 * Hands out the process-wide statistics object and logs its four counters as one entry, byte
 * counts turned into readable sizes.
 */
#include "update/UpdateStatistics.h"

#include <vornik/DataSize.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

UpdateStatistics* UpdateStatistics::instance()
{
    static UpdateStatistics statistics; // made once, thread-safely
    return &statistics;
}

void UpdateStatistics::logTotals() const
{
    const auto size = [](const QAtomicInteger<quint64>& bytes) {
        // Relaxed loads: a total logged while workers still add is a snapshot, not a consistent
        // set.
        return bvo::DataSize::fromBytes(bytes.loadRelaxed()).toUserFriendlyString(-1);
    };
    bvLog(3)
        << "Diffs" << QString::number(diffs.loadRelaxed()) << "\n"
        << "Downloaded" << size(downloaded) << "\n"
        << "Read" << size(read) << "\n"
        << "Written" << size(written) << "\n";
}

} // namespace osmero
} // namespace bvo
