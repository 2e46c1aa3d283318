#include "ConsoleLogFormatter.h"

namespace bvo {
namespace osmero {

QString ConsoleLogFormatter::format(const bvo::LogRecord& record) const
{
    // Levels: 4 warnings, 5 errors, 6 critical, 7 text printed by scripts.
    switch (record.level) {
    case 4:
        return QStringLiteral("warning: ") + record.message;
    case 5:
    case 6:
        return QStringLiteral("error: ") + record.message;
    default:
        return record.message;
    }
}

} // namespace osmero
} // namespace bvo
