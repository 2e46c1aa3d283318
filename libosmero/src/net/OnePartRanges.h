#pragma once

#include <vornik/RangeList.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace bvo {
namespace osmero {

class ContentRange;

// A 206 part that may hold several of the ranges asked (RFC 9110 lets a
// server coalesce them, or send only some), read forward once: which of the
// ranges asked it holds, taken in the order asked from the first on, and
// which of its bytes are theirs. The bytes between and after them are
// skipped; the ranges it does not hold are the caller's to ask again.
class OnePartRanges
{
public:
    // From the part's Content-Range ("bytes first-last/length"); none, with
    // `reason` set (naming `source`), when it can not be read or does not
    // hold the whole first range.
    static std::optional<OnePartRanges> read(const QByteArray& contentRange, const bvo::RangeList<quint64>& ranges,
                                             const QString& source, QString* reason);
    // The ranges from the one at `from` on that a part of the bytes `part`
    // names holds; none when it does not hold the whole range at `from`.
    static std::optional<OnePartRanges> of(const ContentRange& part, const bvo::RangeList<quint64>& ranges,
                                           int from = 0);

    // How many ranges, from the first (or `from`), the part holds in the
    // order asked.
    int heldRanges() const { return m_held; }
    // The range whose bytes come next, counted as heldRanges(); that once
    // all were read.
    int current() const { return m_current; }
    qint64 partSize() const { return m_size; }
    // Part bytes passed, read or skipped.
    qint64 position() const { return m_position; }
    // Bytes to skip before the current range's, or the rest of the part
    // once every range it holds was read.
    qint64 toSkip() const;
    // Bytes of the current range still to read (0 while some are to skip).
    qint64 wanted() const;
    // `count` bytes were read or skipped: at most toSkip() or wanted().
    void advance(qint64 count);

private:
    OnePartRanges(const bvo::RangeList<quint64>& ranges, int from, quint64 first, qint64 size, int count);
    // Where the current range starts in the part.
    qint64 currentStart() const;
    const bvo::Range<quint64>& held(int index) const { return m_ranges.at(m_from + index); }

    bvo::RangeList<quint64> m_ranges; // shared, not copied
    int m_from;
    quint64 m_first; // the part's first byte in the resource
    qint64 m_size;
    int m_held;
    int m_current = 0;
    qint64 m_position = 0;
};

} // namespace osmero
} // namespace bvo
