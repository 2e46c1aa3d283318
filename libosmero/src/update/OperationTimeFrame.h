#pragma once

#include <QDateTime>

namespace bvo {
namespace osmero {

// When an operation ran: begin and end, both null until set.
class OperationTimeFrame
{
public:
    void setBegin(const QDateTime& begin) { m_begin = begin; }
    void setEnd(const QDateTime& end) { m_end = end; }
    const QDateTime& begin() const { return m_begin; }
    const QDateTime& end() const { return m_end; }

    // Not begun.
    bool isNull() const { return m_begin.isNull(); }
    // Every date that is set is valid, and an end never stands without a
    // begin or before it.
    bool isValid() const;
    bool isComplete() const { return isValid() && !m_end.isNull(); }
    // Begin to end, or to now while running; 0 when invalid or not begun.
    quint32 durationMS() const;
    // durationMS() in whole seconds, truncated.
    quint32 duration() const { return durationMS() / 1000; }

private:
    QDateTime m_begin;
    QDateTime m_end;
};

} // namespace osmero
} // namespace bvo
