/*
 * Runs programs with the rights of the calling process, waiting for the exit code or detached, and
 * reads a password from the console. The launching functions all end in the overload that takes
 * `wait`, which alone touches QProcess.
 */
#include "service/ElevatedProcess.h"

#include <vornik/Console.h>

#include <QCoreApplication>
#include <QProcess>

#include <atomic>

namespace bvo {
namespace osmero {

namespace {
std::atomic<PasswordPrompt> defaultPrompt{&getSudoPasswordFromCmdLine};
} // namespace

bool launch_elevated_process(const QString& program, const QStringList& arguments, PasswordPrompt prompt)
{
    // Detached, the result is 0 or -1 and tells only whether the program started; its own exit
    // code is not seen here.
    return execute_elevated_process(program, arguments, false, prompt) == 0;
}

int execute_elevated_process(const QString& program, const QStringList& arguments, bool wait, PasswordPrompt)
{
    if (wait)
        return QProcess::execute(program, arguments);
    return QProcess::startDetached(program, arguments) ? 0 : -1;
}

int execute_elevated_process(const QString& program, const QStringList& arguments, PasswordPrompt prompt)
{
    return execute_elevated_process(program, arguments, true, prompt);
}

void setElevatedProcessDefaultSudoPasswordPrompt(PasswordPrompt prompt)
{
    defaultPrompt = prompt;
}

QString getSudoPasswordFromCmdLine()
{
    bvo::Console::pprint(QCoreApplication::translate("bvo::osmero", "Authorization required\n"));
    bvo::Console::pprint(QCoreApplication::translate("bvo::osmero", "Enter your password for sudo:\n"));
    const QByteArray password = bvo::Console::readPassword();
    // Each byte up to the first null byte becomes one character, so toLatin1 gives the same bytes
    // back.
    return QString::fromLatin1(password.constData());
}

} // namespace osmero
} // namespace bvo
