#include <vornik/DefaultLogFormatter.h>

namespace bvo {

QString DefaultLogFormatter::format(const LogRecord& record) const
{
    return QStringLiteral("%1 [%2] %3 (%4 %5:%6)")
        .arg(record.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
        .arg(record.level)
        .arg(record.message, record.function, record.file)
        .arg(record.line);
}

} // namespace bvo
