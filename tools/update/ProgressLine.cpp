#include "ProgressLine.h"

#include <bvo/osmero/utils/TimeFormatting.h>
#include <vornik/DataSize.h>

#include <QtMath>

namespace bvo {
namespace osmero {

namespace {

// The work's share in millionths: its rate gives the time left.
const double WorkScale = 1e6;

QString sizeText(quint64 bytes)
{
    return bvo::DataSize::fromBytes(bytes).toUserFriendlyString(-1);
}

QString speedText(double bytesPerSecond)
{
    return QStringLiteral("%1/s").arg(sizeText(quint64(bytesPerSecond)));
}

double workFraction(const Progress& progress)
{
    const double fraction = progress.progress(-1);
    if (!(fraction > 0.0)) // also NaN
        return 0.0;
    return qMin(1.0, fraction);
}

} // namespace

ProgressLine::ProgressLine(bool terminal) : m_terminal(terminal)
{
}

void ProgressLine::begin(qint64 nowMs)
{
    if (m_beginMs < 0)
        m_beginMs = nowMs;
}

int ProgressLine::percent(const Progress& progress)
{
    return int(qFloor(workFraction(progress) * 100.0));
}

QString ProgressLine::bytesText(quint64 current, quint64 total)
{
    if (total > 0)
        return QStringLiteral("  %1 / %2 fetched").arg(sizeText(current), sizeText(total));
    if (current > 0)
        return QStringLiteral("  %1 fetched").arg(sizeText(current));
    return QString();
}

QString ProgressLine::text(qint64 nowMs) const
{
    QString line = QStringLiteral("%1 %").arg(m_percent, 3) + bytesText(m_current, m_total);
    const double speed = m_rate.recent(nowMs);
    // Bytes that nothing fetches have no speed to show.
    if (speed >= 0.0 && (m_total > 0 || m_current > 0))
        line += QStringLiteral("  ") + speedText(speed);
    const double workRate = m_work.recent(nowMs); // millionths per second
    if (m_work.isEmpty())
        return line;
    const double workLeft = WorkScale - double(m_work.last());
    double secondsLeft = -1.0;
    if (workLeft <= 0.0)
        secondsLeft = 0.0;
    else if (workRate > 0.0)
        secondsLeft = workLeft / workRate;
    if (secondsLeft >= 0.0)
        line += QStringLiteral("  %1 left").arg(bv_seconds_to_DHMS(quint32(qMin(qCeil(secondsLeft), 0x7FFFFFFF))));
    return line;
}

QString ProgressLine::update(const Progress& progress, qint64 nowMs)
{
    begin(nowMs);
    m_seen = true;
    m_percent = percent(progress);
    m_current = progress.currentSize(-1);
    m_total = progress.totalSize(-1);
    m_rate.add(nowMs, m_current);
    m_work.add(nowMs, quint64(workFraction(progress) * WorkScale));
    return write(nowMs, m_percent);
}

QString ProgressLine::redraw(qint64 nowMs)
{
    if (!m_terminal || !m_seen)
        return QString();
    return write(nowMs, m_percent);
}

QString ProgressLine::complete(qint64 nowMs, quint64 fetched)
{
    if (m_beginMs < 0)
        return QString();
    const quint64 bytes = qMax(fetched, qMax(m_current, m_total));
    const double seconds = double(qMax<qint64>(1, nowMs - m_beginMs)) / 1000.0;
    const QString line = QStringLiteral("100 %  %1 / %1 fetched  %2 average")
                             .arg(sizeText(bytes), speedText(double(bytes) / seconds));
    m_beginMs = -1;
    m_seen = false;
    m_drawnMs = -1;
    if (m_terminal) {
        m_open = true;
        return QLatin1Char('\r') + line + QStringLiteral("\033[K");
    }
    m_nextTenth = 110;
    return line + QLatin1Char('\n');
}

QString ProgressLine::write(qint64 nowMs, int percent)
{
    if (m_terminal) {
        // A clock that went back draws at once.
        if (m_drawnMs >= 0 && nowMs >= m_drawnMs && nowMs - m_drawnMs < MinRedrawMs)
            return QString();
        m_drawnMs = nowMs;
        m_open = true;
        // "\033[K" clears what a longer previous line left.
        return QLatin1Char('\r') + text(nowMs) + QStringLiteral("\033[K");
    }
    // The line at 100 % is the final one, written by complete().
    if (percent < m_nextTenth || percent >= 100)
        return QString();
    m_nextTenth = (percent / 10 + 1) * 10;
    return text(nowMs) + QLatin1Char('\n');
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
