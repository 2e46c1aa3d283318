#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QString>

namespace bvo {

// Text for the person at the terminal.
class VORNIK_EXPORT Console
{
public:
    enum Output { StandardOutput = 0, StandardError = 1 };
    // ANSI colours; NoColour leaves the terminal's own.
    enum Colour { Black = 0, Red, Green, Yellow, Blue, Magenta, Cyan, White, NoColour = 255 };
    enum Style { NoStyle = 0, Bold = 1, Underline = 2 };

    Console() = delete;

    // Writes the text as it stands (UTF-8). Colour and style apply only when
    // the output is a terminal.
    static void pprint(const QString& text, Output output = StandardOutput, int colour = NoColour,
                       int style = NoStyle);

    // One line from standard input, read without echo when it is a terminal;
    // the line end is not part of the result.
    static QByteArray readPassword();
};

} // namespace bvo
