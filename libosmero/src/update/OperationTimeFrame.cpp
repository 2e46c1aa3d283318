/*
 * Checks an operation's two dates against each other and measures the time between them.
 */
#include "update/OperationTimeFrame.h"

namespace bvo {
namespace osmero {

bool OperationTimeFrame::isValid() const
{
    if (!m_end.isNull() && (m_begin.isNull() || m_end < m_begin))
        return false;
    // A null QDateTime is also invalid, so the null test comes first: an unset date passes.
    if (!m_begin.isNull() && !m_begin.isValid())
        return false;
    if (!m_end.isNull() && !m_end.isValid())
        return false;
    return true;
}

quint32 OperationTimeFrame::durationMS() const
{
    if (!isValid() || m_begin.isNull())
        return 0;
    const QDateTime end = m_end.isNull() ? QDateTime::currentDateTimeUtc() : m_end;
    return quint32(m_begin.msecsTo(end));
}

} // namespace osmero
} // namespace bvo
