#include "net/ContentRange.h"

#include <QRegularExpression>

#include <limits>

namespace bvo {
namespace osmero {

std::optional<ContentRange> ContentRange::read(const QByteArray& value, QString* reason)
{
    // A field value may have blanks (SP, HTAB) around it, and a header line
    // its line end; nothing else is trimmed, and every byte is read: a NUL
    // or a form feed is no part of the form, and reading as C text would
    // stop at the first.
    QByteArray field = value;
    if (field.endsWith("\r\n"))
        field.chop(2);
    else if (field.endsWith('\n'))
        field.chop(1);
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    int begin = 0;
    int end = field.size();
    while (begin < end && isBlank(field.at(begin)))
        ++begin;
    while (end > begin && isBlank(field.at(end - 1)))
        --end;
    // range-unit SP first-pos "-" last-pos "/" ( complete-length / "*" ), at
    // most 19 digits each: every such number fits in 64 bits. The unit is
    // case-insensitive.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("bytes ([0-9]{1,19})-([0-9]{1,19})/([0-9]{1,19}|\\*)")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(field.constData() + begin, end - begin));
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
