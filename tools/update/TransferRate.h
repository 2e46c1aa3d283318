#pragma once

#include <QtGlobal>

#include <deque>

namespace bvo {
namespace osmero {

// The speed of a transfer from samples of its byte count: over the last
// few seconds, so that it follows what arrives now, and on average since
// the first sample. Times are milliseconds of one monotonic clock.
class TransferRate
{
public:
    static const qint64 WindowMs = 3000;
    // A recent speed needs samples at least this far apart.
    static const qint64 MinimumSpanMs = 1000;

    void add(qint64 nowMs, quint64 bytes);
    // Bytes per second over the last window of samples; 0 once no sample
    // came for a whole window before `nowMs`; negative while the samples
    // span less than MinimumSpanMs.
    double recent(qint64 nowMs) const;
    // Bytes per second from the first sample to the last; negative when
    // they are not apart.
    double average() const;
    bool isEmpty() const { return m_samples.empty(); }
    // The count of the last sample; 0 without one.
    quint64 last() const { return m_samples.empty() ? 0 : m_samples.back().bytes; }

private:
    struct Sample
    {
        qint64 ms;
        quint64 bytes;
    };

    std::deque<Sample> m_samples; // oldest first
    Sample m_first{0, 0};
};

} // namespace osmero
} // namespace bvo
