#include "messaging/OsmeroMSLogFormater.h"

namespace bvo {
namespace osmero {

QString OsmeroMSLogFormater::format(const bvo::LogRecord& record) const
{
    const QString line = record.line < 0 ? QStringLiteral("??") : QString::number(record.line).leftJustified(4);
    return record.file.right(30).rightJustified(30) + QStringLiteral(" L") + line + record.message;
}

} // namespace osmero
} // namespace bvo
