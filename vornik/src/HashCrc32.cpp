/*
 * Runs a CRC-32 over bytes with zlib, fed in one call or in several, and turns the sum into eight
 * hex digits and back.
 */
#include <vornik/HashCrc32.h>

#include <zlib.h>

#include <cctype>
#include <limits>

namespace bvo {

void HashCrc32::update(const char* data, qint64 size)
{
    // zlib takes a 32-bit length: feed larger buffers in pieces.
    constexpr qint64 chunk = std::numeric_limits<uInt>::max();
    while (size > 0) {
        const uInt length = uInt(qMin(size, chunk));
        // Goes on from the sum so far, so the pieces give the same CRC as the whole buffer would.
        m_crc = quint32(::crc32(m_crc, reinterpret_cast<const Bytef*>(data), length));
        data += length;
        size -= length;
    }
}

quint32 HashCrc32::crc(const char* data, qint64 size)
{
    HashCrc32 hash;
    hash.update(data, size);
    return hash.crc();
}

QString HashCrc32::toHexaString(quint32 crc)
{
    // Padded with zeros: 0xBEEF gives "0000beef".
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

quint32 HashCrc32::fromString(const QString& text, bool* ok)
{
    const QString digits = text.trimmed();
    bool parsed = !digits.isEmpty() && digits.size() <= 8;
    for (const QChar c : digits) {
        // toUInt() alone would also take a sign or a 0x prefix. Characters beyond ASCII go in as
        // 0, which is no hex digit.
        if (!std::isxdigit(c.unicode() < 0x80 ? c.unicode() : 0))
            parsed = false;
    }
    const quint32 value = parsed ? digits.toUInt(&parsed, 16) : 0;
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

} // namespace bvo
