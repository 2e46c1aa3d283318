#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bvo {
namespace osmero {

// The Content-Range of a 206 answer or part, "bytes first-last/complete"
// (RFC 9110, 14.4): the bytes it holds, inclusive, of a resource whose
// complete length is a number or "*" (unknown).
class ContentRange
{
public:
    // None, with `reason` set, when `value` (blanks around it and a line
    // end allowed) is not of that form, whole, or is invalid: a last byte
    // before the first, or a complete length that is not above the last byte.
    static std::optional<ContentRange> read(const QByteArray& value, QString* reason);

    quint64 first() const { return m_first; }
    quint64 last() const { return m_last; }
    qint64 size() const { return qint64(m_last - m_first + 1); }
    // False for "*".
    bool completeLengthKnown() const { return m_completeLengthKnown; }

private:
    ContentRange(quint64 first, quint64 last, bool completeLengthKnown)
        : m_first(first), m_last(last), m_completeLengthKnown(completeLengthKnown)
    {
    }

    quint64 m_first;
    quint64 m_last;
    bool m_completeLengthKnown;
};

} // namespace osmero
} // namespace bvo
