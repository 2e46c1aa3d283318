/*
 * Turns a count of seconds into text, leaving out days and hours that are zero.
 */
#include <bvo/osmero/utils/TimeFormatting.h>

namespace bvo {
namespace osmero {

QString bv_seconds_to_DHMS(quint32 s)
{
    const quint32 seconds = s % 60;
    const quint32 minutes = (s / 60) % 60;
    const quint32 hours = (s / 3600) % 24;
    const quint32 days = s / 86400;
    // 90061 gives 1d01:01:01, 3600 gives 01:00:00 and 59 gives 00:59.
    if (days > 0)
        return QString::asprintf("%ud%02u:%02u:%02u", days, hours, minutes, seconds);
    if (hours > 0)
        return QString::asprintf("%02u:%02u:%02u", hours, minutes, seconds);
    return QString::asprintf("%02u:%02u", minutes, seconds);
}

} // namespace osmero
} // namespace bvo
