#pragma once

#include "TransferRate.h"

#include <bvo/osmero/Progress.h>

#include <QString>

namespace bvo {
namespace osmero {

// The progress line of a command-line update: percent, bytes, speed and
// time left. On a terminal every report redraws the line in place; in a log
// or a pipe a line is written only as the progress passes the next tenth.
// The speed is measured here, from the byte counts of the reports over the
// last seconds, and the time left is the bytes left at that speed. Times
// are milliseconds of one monotonic clock.
class ProgressLine
{
public:
    explicit ProgressLine(bool terminal);

    // What to write for this report: empty when nothing, else the text with
    // its own carriage return or line feed.
    QString update(const Progress& progress, qint64 nowMs);
    // On a terminal, the last report drawn again at `nowMs`, so that the
    // speed falls while nothing arrives; empty elsewhere.
    QString redraw(qint64 nowMs);
    // The transfer completed: the line at 100 %, every byte in, with the
    // average speed; empty when no report came.
    QString complete();
    // What ends a redrawn line before other output: a line feed when one is
    // open, else nothing.
    QString finish();

    // "42 %  12 MB / 29 MB  1.2 MB/s  00:14 left" for the last report at
    // `nowMs`; sizes, speed and time left only when known.
    QString text(qint64 nowMs) const;
    // Whole percent of the update, 0 to 100.
    static int percent(const Progress& progress);

private:
    static QString format(int percent, quint64 current, quint64 total, double speed, double secondsLeft);
    QString write(const QString& line, int percent);

    bool m_terminal;
    bool m_open = false;   // a redrawn line waits for its line feed
    bool m_seen = false;   // a report came
    int m_nextTenth = 10;  // the next percent that writes a line
    int m_percent = 0;
    quint64 m_current = 0;
    quint64 m_total = 0;
    TransferRate m_rate;
};

} // namespace osmero
} // namespace bvo
