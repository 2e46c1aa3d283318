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

QString ProgressLine::format(const Progress& progress)
{
    QString line = QStringLiteral("%1 %").arg(percent(progress), 3);
    if (progress.totalSize(-1) > 0)
        line += QStringLiteral("  %1 / %2").arg(sizeText(progress.currentSize(-1)), sizeText(progress.totalSize(-1)));
    if (progress.speed() > 0.0)
        line += QStringLiteral("  %1/s").arg(sizeText(quint64(progress.speed())));
    const double eta = progress.eta(-1);
    if (eta >= 0.0)
        line += QStringLiteral("  %1 left").arg(bv_seconds_to_DHMS(quint32(qMin(eta / 1000.0, 4e9))));
    return line;
}

QString ProgressLine::update(const Progress& progress)
{
    if (m_terminal) {
        m_open = true;
        // "\033[K" clears what a longer previous line left.
        return QLatin1Char('\r') + format(progress) + QStringLiteral("\033[K");
    }
    const int p = percent(progress);
    if (p < m_nextTenth)
        return QString();
    m_nextTenth = (p / 10 + 1) * 10;
    return format(progress) + QLatin1Char('\n');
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
