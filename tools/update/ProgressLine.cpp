#include "ProgressLine.h"

#include <bvo/osmero/utils/TimeFormatting.h>
#include <vornik/DataSize.h>

#include <QtMath>

namespace bvo {
namespace osmero {

namespace {

QString sizeText(quint64 bytes)
{
    return bvo::DataSize::fromBytes(bytes).toUserFriendlyString(-1);
}

} // namespace

ProgressLine::ProgressLine(bool terminal) : m_terminal(terminal)
{
}

int ProgressLine::percent(const Progress& progress)
{
    const double fraction = progress.progress(-1);
    if (!(fraction > 0.0)) // also NaN
        return 0;
    return qMin(100, int(qFloor(fraction * 100.0)));
}

QString ProgressLine::format(int percent, quint64 current, quint64 total, double speed, double secondsLeft)
{
    QString line = QStringLiteral("%1 %").arg(percent, 3);
    if (total > 0)
        line += QStringLiteral("  %1 / %2").arg(sizeText(current), sizeText(total));
    if (speed >= 0.0)
        line += QStringLiteral("  %1/s").arg(sizeText(quint64(speed)));
    if (secondsLeft >= 0.0)
        line += QStringLiteral("  %1 left").arg(bv_seconds_to_DHMS(quint32(qMin(qCeil(secondsLeft), 0x7FFFFFFF))));
    return line;
}

QString ProgressLine::text(qint64 nowMs) const
{
    const double speed = m_rate.recent(nowMs);
    double secondsLeft = -1.0;
    if (speed > 0.0 && m_total > m_current)
        secondsLeft = double(m_total - m_current) / speed;
    else if (speed >= 0.0 && m_total > 0 && m_total <= m_current)
        secondsLeft = 0.0;
    return format(m_percent, m_current, m_total, speed, secondsLeft);
}

QString ProgressLine::update(const Progress& progress, qint64 nowMs)
{
    m_seen = true;
    m_percent = percent(progress);
    m_current = progress.currentSize(-1);
    m_total = progress.totalSize(-1);
    m_rate.add(nowMs, m_current);
    return write(text(nowMs), m_percent);
}

QString ProgressLine::redraw(qint64 nowMs)
{
    if (!m_terminal || !m_seen)
        return QString();
    return write(text(nowMs), m_percent);
}

QString ProgressLine::complete()
{
    if (!m_seen)
        return QString();
    m_percent = 100;
    m_current = qMax(m_current, m_total);
    return write(format(100, m_current, m_total, m_rate.average(), -1.0), 100);
}

QString ProgressLine::write(const QString& line, int percent)
{
    if (m_terminal) {
        m_open = true;
        // "\033[K" clears what a longer previous line left.
        return QLatin1Char('\r') + line + QStringLiteral("\033[K");
    }
    if (percent < m_nextTenth)
        return QString();
    m_nextTenth = (percent / 10 + 1) * 10;
    return line + QLatin1Char('\n');
}

QString ProgressLine::finish()
{
    if (!m_open)
        return QString();
    m_open = false;
    return QStringLiteral("\n");
}

} // namespace osmero
} // namespace bvo
