#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// Text from outside (a name on disk, a server's words, what a script or a
// program prints) as a log or a terminal may show it: on one line, with
// nothing a terminal takes as a command. Line ends become "\n" and "\r";
// every other control character (C0, DEL, C1) but the tab, and the Unicode
// line and paragraph separators, become "\xNN" or "\uNNNN". All else,
// backslashes included, stands as it is, so that text escaped once (a
// DiskName) reads the same.
class VORNIK_EXPORT EscapedText
{
public:
    EscapedText() = delete;

    static QString of(const QString& text);
};

} // namespace bvo
