#pragma once

#include <bvo/osmero/Progress.h>

#include <QString>

namespace bvo {
namespace osmero {

// The progress line of a command-line update: percent, bytes, speed and
// time left. On a terminal every report redraws the line in place; in a log
// or a pipe a line is written only as the progress passes the next tenth.
class ProgressLine
{
public:
    explicit ProgressLine(bool terminal);

    // What to write for this report: empty when nothing, else the text with
    // its own carriage return or line feed.
    QString update(const Progress& progress);
    // What ends a redrawn line before other output: a line feed when one is
    // open, else nothing.
    QString finish();

    // "42 %  12 MB / 29 MB  1.2 MB/s  00:14 left"; speed and time left only
    // when known.
    static QString format(const Progress& progress);
    // Whole percent of the update, 0 to 100.
    static int percent(const Progress& progress);

private:
    bool m_terminal;
    bool m_open = false;   // a redrawn line waits for its line feed
    int m_nextTenth = 10;  // the next percent that writes a line
};

} // namespace osmero
} // namespace bvo
