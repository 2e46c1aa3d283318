#include "GameStart.h"

#include "GameStartCommand.h"

#include <vornik/CleanEnvironment.h>
#include <vornik/Filesystem.h>
#include <vornik/UserRights.h>

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace bvo {
namespace updater {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

int fail(const GameStartCommand& command, const QString& why)
{
    const QByteArray line = why.toUtf8() + '\n';
    if (command.statusDescriptor() < 0 || !writeAll(command.statusDescriptor(), line))
        writeAll(STDERR_FILENO, "osmero-game-start: " + line);
    return GameStart::CannotStart;
}

} // namespace

int GameStart::run(const GameStartCommand& command)
{
    if (!command.isValid())
        return fail(command, command.why());
    const QString cannot =
        QStringLiteral("Can not start %1 with %2 rights: ").arg(command.program(), UserRights::whose(command.user()));
    // Root's own games, and a user's, start without it.
    if (::geteuid() != 0)
        return fail(command, cannot + QStringLiteral("only root takes another user's rights"));
    if (command.user() == 0)
        return fail(command, cannot + QStringLiteral("a game is never started as root here"));
    const UserRights user = UserRights::ofUser(command.user());
    QString why;
    if (!user.isValid() || !user.dropForGood(&why))
        return fail(command, cannot + (user.isValid() ? why : user.why()));
    // Entered with the user's rights: a folder they may not reach stays
    // out of the game's reach, whatever stands at its path.
    const QByteArray directory = QFile::encodeName(command.directory());
    if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
        const int error = errno;
        return fail(command, cannot + QStringLiteral("%1: %2").arg(command.directory(), systemText(error)));
    }
    CleanEnvironment::apply(CleanEnvironment::of(user, QProcessEnvironment::systemEnvironment()));
    // Whether it could be made so, the start says.
    if (command.makesExecutable())
        Filesystem::setExecutable(command.program(), true);

    std::vector<QByteArray> words{QFile::encodeName(command.program())};
    for (const QString& argument : command.programArguments())
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A name without a slash is looked up in the user's PATH, as their
    // shell would.
    ::execvp(argv.front(), argv.data());
    const int error = errno;
    return fail(command, cannot + systemText(error));
}

} // namespace updater
} // namespace bvo
