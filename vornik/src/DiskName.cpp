/*
 * Turns the bytes of a file name into text for display. A name that survives Qt's decoding and
 * encoding unchanged, with no control character or backslash, is shown as it is. Any other is
 * rebuilt byte by byte, with valid UTF-8 kept and the rest written as \x and two hex digits.
 */
#include <vornik/DiskName.h>

#include <QFile>

namespace bvo {

namespace {

bool isContinuation(const QByteArray& bytes, int at, uchar low = 0x80, uchar high = 0xbf)
{
    // Callers need not check the length: a sequence cut off by the end of the name is simply
    // invalid.
    if (at >= bytes.size())
        return false;
    const uchar c = uchar(bytes.at(at));
    return c >= low && c <= high;
}

// The length of the valid UTF-8 sequence (RFC 3629) that starts at `at`;
// 0 when none does: no overlong form, no surrogate, nothing beyond U+10FFFF.
int sequenceLength(const QByteArray& bytes, int at)
{
    const uchar c = uchar(bytes.at(at));
    if (c < 0x80)
        return 1;
    // c0 and c1 could only start overlong forms, so the range begins at c2.
    if (c >= 0xc2 && c <= 0xdf)
        return isContinuation(bytes, at + 1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // Only the second byte has a narrower range: after e0 it starts at a0 to bar overlong
        // forms, after ed it ends at 9f to bar surrogates.
        const uchar low = c == 0xe0 ? 0xa0 : 0x80;
        const uchar high = c == 0xed ? 0x9f : 0xbf;
        return isContinuation(bytes, at + 1, low, high) && isContinuation(bytes, at + 2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const uchar low = c == 0xf0 ? 0x90 : 0x80;
        const uchar high = c == 0xf4 ? 0x8f : 0xbf;
        return isContinuation(bytes, at + 1, low, high) && isContinuation(bytes, at + 2)
                       && isContinuation(bytes, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

bool isControl(uint c)
{
    return c < 0x20 || c == 0x7f;
}

bool needsEscape(const QString& text)
{
    for (const QChar c : text) {
        if (isControl(c.unicode()) || c == QLatin1Char('\\'))
            return true;
    }
    return false;
}

void appendByte(QString& text, uchar c)
{
    static const char digits[] = "0123456789abcdef";
    text += QLatin1String("\\x");
    text += QLatin1Char(digits[c >> 4]);
    text += QLatin1Char(digits[c & 0xf]);
}

QString escaped(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() + 8);
    for (int i = 0; i < bytes.size();) {
        const int length = sequenceLength(bytes, i);
        const uchar c = uchar(bytes.at(i));
        // Only one byte is consumed, so the next is judged afresh: a cut off e2 82 becomes
        // "\xe2\x82".
        if (length == 0 || (length == 1 && isControl(c))) {
            appendByte(text, c);
            ++i;
        } else if (c == '\\') {
            // Doubled, so that a backslash in the name is not mistaken for the start of an escape.
            text += QLatin1String("\\\\");
            ++i;
        } else if (length == 1) {
            text += QLatin1Char(char(c));
            ++i;
        } else {
            // Decoded here: Qt's decoders drop a byte order mark at the
            // start, and the name would lose it.
            uint point = c & (0xffu >> (length + 1));
            // The mask left the first byte's payload; each further byte adds six bits. For e2 82
            // ac: 2, then 0x82, then 0x20ac.
            for (int k = 1; k < length; ++k)
                point = (point << 6) | (uchar(bytes.at(i + k)) & 0x3fu);
            if (QChar::requiresSurrogates(point)) {
                text += QChar(QChar::highSurrogate(point));
                text += QChar(QChar::lowSurrogate(point));
            } else {
                text += QChar(point);
            }
            i += length;
        }
    }
    return text;
}

} // namespace

QString DiskName::text(const QByteArray& bytes)
{
    const QString decoded = QFile::decodeName(bytes);
    if (QFile::encodeName(decoded) == bytes && !needsEscape(decoded))
        return decoded;
    return escaped(bytes);
}

// Asks only whether the bytes survive the round trip; a name with a backslash can pass here and
// still be escaped by text().
bool DiskName::isText(const QByteArray& bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

} // namespace bvo
