/*
 * Turns the starter's options into a value object and back again, so that both directions agree on
 * one spelling. Parsing reads options up to the first "--", takes what follows as the program and
 * its arguments, and stops at the first fault, whose text makes the object invalid. Writing goes
 * the other way from the same fields. Neither looks at whether the user, folder or program exists.
 */
#include "GameStartCommand.h"

#include <algorithm>
#include <limits>

namespace bvo {
namespace updater {

namespace {

const QString Separator = QStringLiteral("--");

// The value of "--name=value" when `argument` is that option; null otherwise.
QString valueOf(const QString& argument, const QString& name)
{
    // With "uid", "--uid=" gives an empty string that is not null, so parse() still knows the
    // option and complains of its value.
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    return argument.startsWith(prefix) ? argument.mid(prefix.size()) : QString();
}

// A decimal number without sign that fits `maximum`; false otherwise.
bool readNumber(const QString& text, qulonglong maximum, qulonglong* number)
{
    // toULongLong() alone would let through a sign or spaces around the number, and all_of() is
    // true for empty text, hence both checks.
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return false;
    bool ok = false;
    *number = text.toULongLong(&ok);
    return ok && *number <= maximum;
}

} // namespace

GameStartCommand::GameStartCommand(uid_t user, const QString& program, const QStringList& arguments)
    : m_user(user), m_program(program), m_arguments(arguments)
{
}

GameStartCommand GameStartCommand::parse(const QStringList& commandLine)
{
    GameStartCommand command;
    // The copy returned keeps the fields read so far: after "--status-fd=5 --other" the reason can
    // still go to descriptor 5, while in the reverse order it can not.
    const auto refuse = [&command](const QString& why) {
        command.m_why = why;
        return command;
    };
    bool hasUser = false;
    bool hasStatus = false;
    int i = 0;
    for (; i < commandLine.size() && commandLine.at(i) != Separator; ++i) {
        const QString& argument = commandLine.at(i);
        const QString user = valueOf(argument, QStringLiteral("uid"));
        const QString status = valueOf(argument, QStringLiteral("status-fd"));
        const QString directory = valueOf(argument, QStringLiteral("directory"));
        qulonglong number = 0;
        if (!user.isNull()) {
            // uid_t(-1) stands for "no change" in the system's calls.
            if (hasUser)
                return refuse(QStringLiteral("--uid is given twice"));
            if (!readNumber(user, std::numeric_limits<uid_t>::max() - 1, &number))
                return refuse(QStringLiteral("--uid needs a user id, not \"%1\"").arg(user));
            command.m_user = uid_t(number);
            hasUser = true;
        } else if (!status.isNull()) {
            if (hasStatus)
                return refuse(QStringLiteral("--status-fd is given twice"));
            if (!readNumber(status, std::numeric_limits<int>::max(), &number) || number < 3)
                return refuse(
                    QStringLiteral("--status-fd needs a descriptor above standard error, not \"%1\"").arg(status));
            command.m_status = int(number);
            hasStatus = true;
        } else if (!directory.isNull()) {
            // An empty folder is refused below, so a field that is not empty means the option was
            // already read.
            if (!command.m_directory.isEmpty())
                return refuse(QStringLiteral("--directory is given twice"));
            if (directory.isEmpty())
                return refuse(QStringLiteral("--directory needs a folder"));
            command.m_directory = directory;
        } else if (argument == QLatin1String("--executable")) {
            if (command.m_executable)
                return refuse(QStringLiteral("--executable is given twice"));
            command.m_executable = true;
        } else {
            return refuse(QStringLiteral("unknown option \"%1\"").arg(argument));
        }
    }
    // The user starts as 0, itself a readable id, so only the flag tells a missing option.
    if (!hasUser)
        return refuse(QStringLiteral("no --uid given"));
    // Covers a missing "--" too, as i is then the list's size. For "--uid=7 --", i is 1 and 2 >= 2
    // refuses.
    if (i + 1 >= commandLine.size() || commandLine.at(i + 1).isEmpty())
        return refuse(QStringLiteral("no program to start after \"--\""));
    command.m_program = commandLine.at(i + 1);
    command.m_arguments = commandLine.mid(i + 2);
    return command;
}

QStringList GameStartCommand::arguments() const
{
    QStringList arguments{QStringLiteral("--uid=%1").arg(m_user)};
    if (m_status >= 0)
        arguments << QStringLiteral("--status-fd=%1").arg(m_status);
    if (!m_directory.isEmpty())
        arguments << QStringLiteral("--directory=") + m_directory;
    if (m_executable)
        arguments << QStringLiteral("--executable");
    arguments << Separator;
    // Without a program its arguments are left out as well, or the first would be read as the
    // program.
    if (!m_program.isEmpty())
        arguments << m_program << m_arguments;
    return arguments;
}

} // namespace updater
} // namespace bvo
