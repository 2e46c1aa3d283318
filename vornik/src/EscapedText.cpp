#include <vornik/EscapedText.h>

#include <algorithm>

namespace bvo {

namespace {

// A tab ends no line and drives no terminal: it stays.
bool needsEscape(QChar c)
{
    const ushort u = c.unicode();
    return (u < 0x20 && u != '\t') || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString EscapedText::of(const QString& text)
{
    // Most text needs nothing: it is handed back shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    static const char digits[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!needsEscape(c)) {
            escaped += c;
        } else if (u == '\n') {
            escaped += QLatin1String("\\n");
        } else if (u == '\r') {
            escaped += QLatin1String("\\r");
        } else if (u < 0x100) {
            escaped += QLatin1String("\\x");
            escaped += QLatin1Char(digits[u >> 4]);
            escaped += QLatin1Char(digits[u & 0xf]);
        } else {
            escaped += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                escaped += QLatin1Char(digits[(u >> shift) & 0xf]);
        }
    }
    return escaped;
}

} // namespace bvo
