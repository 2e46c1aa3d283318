#pragma once

#include "TransferRate.h"

#include <bvo/osmero/Progress.h>

#include <QString>

namespace bvo {
namespace osmero {

// The progress line of a command-line update: the share of the work done,
// the pack bytes fetched with their speed, and the time the work has left.
// The percent is the engine's work (fetching, decoding, placing files), the
// bytes and speed are the transfer's alone, so the bytes say "fetched". On
// a terminal a report redraws the line in place, at most every
// MinRedrawMs (reports of small files come thousands a second); in a log
// or a pipe a line is written only as the work passes the next tenth. The
// final line is always written. Speed and time
// left are measured here over the last seconds of reports; times are
// milliseconds of one monotonic clock.
class ProgressLine
{
public:
    static const qint64 MinRedrawMs = 100;

    explicit ProgressLine(bool terminal);

    // The update starts at `nowMs`: the average speed of the final line is
    // measured from here.
    void begin(qint64 nowMs);
    // What to write for this report: empty when nothing, else the text with
    // its own carriage return or line feed.
    QString update(const Progress& progress, qint64 nowMs);
    // On a terminal, the last report drawn again at `nowMs`, so that the
    // speed falls while nothing arrives; empty elsewhere, and within
    // MinRedrawMs of the last drawing.
    QString redraw(qint64 nowMs);
    // The work completed at `nowMs` with `fetched` pack bytes in all (what
    // the run's transfers received; the reports' counts when larger): the
    // line at 100 % with the bytes and the average speed since begin(),
    // however few reports came. Empty before begin() and once written.
    QString complete(qint64 nowMs, quint64 fetched);
    // What ends a redrawn line before other output: a line feed when one is
    // open, else nothing.
    QString finish();

    // "42 %  12 MB / 29 MB fetched  1.2 MB/s  00:14 left" for the last
    // report at `nowMs`; bytes, speed and time left only when known.
    QString text(qint64 nowMs) const;
    // Whole percent of the update's work, 0 to 100.
    static int percent(const Progress& progress);

private:
    static QString bytesText(quint64 current, quint64 total);
    QString write(qint64 nowMs, int percent);

    bool m_terminal;
    bool m_open = false;    // a redrawn line waits for its line feed
    bool m_seen = false;    // a report came
    qint64 m_drawnMs = -1;  // the line was last drawn then; -1: never
    qint64 m_beginMs = -1;  // begin() was called then; -1: not yet
    int m_nextTenth = 10;   // the next percent that writes a line
    int m_percent = 0;
    quint64 m_current = 0;
    quint64 m_total = 0;
    TransferRate m_rate;    // of the bytes fetched
    TransferRate m_work;    // of the work done, in millionths
};

} // namespace osmero
} // namespace bvo
