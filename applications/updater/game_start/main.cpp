// osmero-game-start: starts a game with the rights of the user whose folder
// it is in, for root's updater working there (which keeps root's rights
// while its file work goes through osmero-service). The game launcher starts
// it from the updater's folder:
//
//   osmero-game-start --uid=UID [--status-fd=FD] [--directory=DIR]
//                     [--executable] -- PROGRAM [ARGUMENT...]
//
// It takes the user's rights for good, then becomes PROGRAM. Exit code 127,
// the reason on FD (or standard error), when it could not: run by another
// user than root, a user without account or whose rights can not be taken
// whole, a folder they may not enter, a program they may not run.
//
// No application object: the process runs one thread until it is the game.
#include "GameStart.h"
#include "GameStartCommand.h"

#include <QFile>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine << QFile::decodeName(argv[i]);
    return bvo::updater::GameStart::run(bvo::updater::GameStartCommand::parse(commandLine));
}
