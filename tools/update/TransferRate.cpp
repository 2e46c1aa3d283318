#include "TransferRate.h"

namespace bvo {
namespace osmero {

void TransferRate::add(qint64 nowMs, quint64 bytes)
{
    // A count that goes back starts a new transfer.
    if (!m_samples.empty() && (bytes < m_samples.back().bytes || nowMs < m_samples.back().ms))
        m_samples.clear();
    if (m_samples.empty())
        m_first = {nowMs, bytes};
    m_samples.push_back({nowMs, bytes});
    // Keep one sample older than the window as the point to measure from.
    while (m_samples.size() > 1 && m_samples[1].ms <= nowMs - WindowMs)
        m_samples.pop_front();
}

double TransferRate::recent(qint64 nowMs) const
{
    if (m_samples.empty())
        return -1.0;
    const Sample& last = m_samples.back();
    if (nowMs - last.ms >= WindowMs)
        return 0.0;
    // Measured up to the last sample, not to now: reports come in bursts,
    // and a speed that sagged between them would not be the link's.
    const Sample* from = &m_samples.front();
    for (const Sample& sample : m_samples) {
        if (sample.ms > last.ms - WindowMs)
            break;
        from = &sample;
    }
    const qint64 span = last.ms - from->ms;
    if (span < MinimumSpanMs)
        return -1.0;
    return double(last.bytes - from->bytes) * 1000.0 / double(span);
}

double TransferRate::average() const
{
    if (m_samples.empty())
        return -1.0;
    const qint64 span = m_samples.back().ms - m_first.ms;
    if (span <= 0)
        return -1.0;
    return double(m_samples.back().bytes - m_first.bytes) * 1000.0 / double(span);
}

} // namespace osmero
} // namespace bvo
