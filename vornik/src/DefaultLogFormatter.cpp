#include <vornik/DefaultLogFormatter.h>

namespace bvo {

QString DefaultLogFormatter::format(const LogRecord& record) const
{
    // One substitution pass, so a "%2" inside the message stays as written.
    return QStringLiteral("%1 [%2] %3 (%4 %5:%6)")
        .arg(record.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), QString::number(record.level),
             record.message, record.function, record.file, QString::number(record.line));
}

} // namespace bvo
