#include "net/ContentRange.h"

#include <QRegularExpression>

#include <limits>

namespace bvo {
namespace osmero {

std::optional<ContentRange> ContentRange::read(const QByteArray& value, QString* reason)
{
    // range-unit SP first-pos "-" last-pos "/" ( complete-length / "*" ), at
    // most 19 digits each: every such number fits in 64 bits.
    static const QRegularExpression pattern(QStringLiteral("^bytes ([0-9]{1,19})-([0-9]{1,19})/([0-9]{1,19}|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch()) {
        *reason = QStringLiteral("it is not \"bytes first-last/length\"");
        return std::nullopt;
    }
    const quint64 first = match.captured(1).toULongLong();
    const quint64 last = match.captured(2).toULongLong();
    if (last < first) {
        *reason = QStringLiteral("its last byte, %1, comes before its first, %2").arg(last).arg(first);
        return std::nullopt;
    }
    if (last - first >= quint64(std::numeric_limits<qint64>::max())) {
        *reason = QStringLiteral("it holds more bytes than can be counted");
        return std::nullopt;
    }
    const bool completeLengthKnown = match.captured(3) != QLatin1String("*");
    if (completeLengthKnown) {
        const quint64 complete = match.captured(3).toULongLong();
        if (complete <= last) {
            *reason = QStringLiteral("its complete length, %1, is not above its last byte, %2").arg(complete).arg(last);
            return std::nullopt;
        }
    }
    return ContentRange(first, last, completeLengthKnown);
}

} // namespace osmero
} // namespace bvo
