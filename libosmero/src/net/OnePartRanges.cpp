#include "net/OnePartRanges.h"

#include <QRegularExpression>

#include <limits>

namespace bvo {
namespace osmero {

std::optional<OnePartRanges> OnePartRanges::read(const QByteArray& contentRange,
                                                 const bvo::RangeList<quint64>& ranges, const QString& source,
                                                 QString* reason)
{
    // Content-Range = range-unit SP first-pos "-" last-pos "/" ( complete-length / "*" )
    static const QRegularExpression pattern(QStringLiteral("^bytes ([0-9]{1,19})-([0-9]{1,19})/([0-9]{1,19}|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(contentRange.trimmed());
    const QRegularExpressionMatch match = pattern.match(text);
    bool firstOk = false, lastOk = false;
    const quint64 first = match.hasMatch() ? match.captured(1).toULongLong(&firstOk) : 0;
    const quint64 last = match.hasMatch() ? match.captured(2).toULongLong(&lastOk) : 0;
    if (!firstOk || !lastOk || last < first || last - first >= quint64(std::numeric_limits<qint64>::max())) {
        *reason = QStringLiteral("Multi range answer of %1 holds an unreadable Content-Range \"%2\"").arg(source, text);
        return std::nullopt;
    }
    const bvo::Range<quint64>& asked = ranges.first();
    if (asked.first() < first || asked.last() > last) {
        *reason = QStringLiteral("Multi range answer of %1 holds \"%2\", which does not hold the first range asked, "
                                 "%3-%4")
                      .arg(source, text)
                      .arg(asked.first())
                      .arg(asked.last());
        return std::nullopt;
    }
    // The part is read forward: a range behind the one before it, or not
    // inside the part, is asked again, and so is every range after it.
    int held = 1;
    while (held < ranges.size() && ranges.at(held).first() > ranges.at(held - 1).last()
           && ranges.at(held).last() <= last)
        ++held;
    return OnePartRanges(ranges, first, qint64(last - first + 1), held);
}

OnePartRanges::OnePartRanges(const bvo::RangeList<quint64>& ranges, quint64 first, qint64 size, int held)
    : m_ranges(ranges), m_first(first), m_size(size), m_held(held)
{
}

qint64 OnePartRanges::currentStart() const
{
    return qint64(m_ranges.at(m_current).first() - m_first);
}

qint64 OnePartRanges::toSkip() const
{
    if (m_current == m_held)
        return m_size - m_position;
    return qMax<qint64>(0, currentStart() - m_position);
}

qint64 OnePartRanges::wanted() const
{
    if (m_current == m_held || m_position < currentStart())
        return 0;
    return qint64(m_ranges.at(m_current).last() - m_first) + 1 - m_position;
}

void OnePartRanges::advance(qint64 count)
{
    m_position += count;
    while (m_current < m_held && m_position > qint64(m_ranges.at(m_current).last() - m_first))
        ++m_current;
}

} // namespace osmero
} // namespace bvo
