#pragma once

#include <QAtomicInteger>

namespace bvo {
namespace osmero {

// Byte and delta counts of every update since the program started: pack
// downloads and file rebuilds add to them from worker threads, the update
// process logs them at the end of each run. Never reset.
class UpdateStatistics
{
public:
    static UpdateStatistics* instance();

    // One log line with every count, the sizes readable.
    void logTotals() const;

    QAtomicInteger<quint64> read{0};       // source bytes read to rebuild files
    QAtomicInteger<quint64> written{0};    // bytes stored into the caches
    QAtomicInteger<quint64> diffs{0};      // delta applications
    QAtomicInteger<quint64> downloaded{0}; // bytes received

private:
    UpdateStatistics() = default;
};

} // namespace osmero
} // namespace bvo
