#pragma once

#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// A function that asks the user for a password.
typedef QString (*PasswordPrompt)();

// Starts the program detached with its argument vector; true when it
// started. The prompt is accepted for callers that offer one: the program
// runs with the rights of this process.
bool launch_elevated_process(const QString& program, const QStringList& arguments, PasswordPrompt prompt = nullptr);

// With `wait`, runs the program and returns its exit code (-2 when it cannot
// be started, -1 when it crashes); without, starts it detached and returns 0
// when it started, -1 otherwise.
int execute_elevated_process(const QString& program, const QStringList& arguments, bool wait,
                             PasswordPrompt prompt = nullptr);
int execute_elevated_process(const QString& program, const QStringList& arguments, PasswordPrompt prompt = nullptr);

// Replaces the process-wide default prompt (getSudoPasswordFromCmdLine at first).
void setElevatedProcessDefaultSudoPasswordPrompt(PasswordPrompt prompt);

// Asks for the password on the console and reads it without echo. The
// password is neither logged nor kept.
QString getSudoPasswordFromCmdLine();

} // namespace osmero
} // namespace bvo
