/*
 * Steers a reader through one part that covers several asked ranges. read() parses the header and
 * of() counts the ranges that the part holds in a row. The caller then asks toSkip() and wanted(),
 * and reports the bytes it took through advance(). Positions count from the start of the part.
 */
#include "net/OnePartRanges.h"

#include "net/ContentRange.h"

namespace bvo {
namespace osmero {

// `reason` is written only on failure; `ranges` must not be empty.
std::optional<OnePartRanges> OnePartRanges::read(const QByteArray& contentRange,
                                                 const bvo::RangeList<quint64>& ranges, const QString& source,
                                                 QString* reason)
{
    const QString text = QString::fromLatin1(contentRange.trimmed());
    QString why;
    const std::optional<ContentRange> part = ContentRange::read(contentRange, &why);
    if (!part) {
        *reason = QStringLiteral("Multi range answer of %1 holds an unreadable Content-Range \"%2\": %3")
                      .arg(source, text, why);
        return std::nullopt;
    }
    std::optional<OnePartRanges> held = of(*part, ranges);
    if (!held) {
        *reason = QStringLiteral("Multi range answer of %1 holds \"%2\", which does not hold the first range asked, "
                                 "%3-%4")
                      .arg(source, text)
                      .arg(ranges.first().first())
                      .arg(ranges.first().last());
    }
    return held;
}

std::optional<OnePartRanges> OnePartRanges::of(const ContentRange& part, const bvo::RangeList<quint64>& ranges,
                                               int from)
{
    const quint64 first = part.first();
    const quint64 last = part.last();
    const bvo::Range<quint64>& asked = ranges.at(from);
    if (asked.first() < first || asked.last() > last)
        return std::nullopt;
    // The part is read forward: a range behind the one before it, or not
    // inside the part, is not taken from it, and nor is any range after it.
    int next = from + 1;
    // For a part 0-999 and asked 100-199, 300-399, 900-1099, the third range ends beyond 999, so
    // two are held.
    while (next < ranges.size() && ranges.at(next).first() > ranges.at(next - 1).last()
           && ranges.at(next).last() <= last)
        ++next;
    return OnePartRanges(ranges, from, first, part.size(), next - from);
}

OnePartRanges::OnePartRanges(const bvo::RangeList<quint64>& ranges, int from, quint64 first, qint64 size, int count)
    : m_ranges(ranges), m_from(from), m_first(first), m_size(size), m_held(count)
{
}

qint64 OnePartRanges::currentStart() const
{
    return qint64(held(m_current).first() - m_first);
}

qint64 OnePartRanges::toSkip() const
{
    // Past the last held range, the rest of the part is left to skip.
    if (m_current == m_held)
        return m_size - m_position;
    return qMax<qint64>(0, currentStart() - m_position);
}

qint64 OnePartRanges::wanted() const
{
    if (m_current == m_held || m_position < currentStart())
        return 0;
    // Range ends are inclusive, hence the 1: in a part from 100, range 300-399 at position 250
    // still wants 299 + 1 - 250 = 50 bytes.
    return qint64(held(m_current).last() - m_first) + 1 - m_position;
}

void OnePartRanges::advance(qint64 count)
{
    m_position += count;
    // A loop, since one count may run past several ranges.
    while (m_current < m_held && m_position > qint64(held(m_current).last() - m_first))
        ++m_current;
}

} // namespace osmero
} // namespace bvo
