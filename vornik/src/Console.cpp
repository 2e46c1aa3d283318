/*
 * Prints styled text and reads a line from standard input without showing it. Both ask isatty()
 * first, so redirected output gets no escape codes and piped input leaves terminal settings alone.
 */
#include <vornik/Console.h>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace bvo {

void Console::pprint(const QString& text, Output output, int colour, int style)
{
    FILE* stream = output == StandardError ? stderr : stdout;
    QByteArray bytes = text.toUtf8();
    if (isatty(fileno(stream)) && (colour != NoColour || style != NoStyle)) {
        QByteArray codes;
        if (style & Bold)
            codes += ";1";
        if (style & Underline)
            codes += ";4";
        if (colour >= Black && colour <= White)
            codes += ';' + QByteArray::number(30 + colour);
        // Each code brings its own ';', so mid(1) turns ";1;4" into "1;4".
        bytes = "\033[" + codes.mid(1) + 'm' + bytes + "\033[0m";
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QByteArray Console::readPassword()
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    // End of input or a read error ends the line too, so the result may be empty.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    if (line.endsWith('\r'))
        line.chop(1);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line break is printed here.
        pprint(QStringLiteral("\n"));
    }
    return line;
}

} // namespace bvo
