#pragma once

namespace bvo {
namespace updater {

class GameStartCommand;

// What osmero-game-start does. Started by root's updater for a game in a
// folder of another user's, it takes that user's rights for good, as a run
// of root's takes them (UserRights::dropForGood: root's terminal left,
// standard input from /dev/null, no open file handed on, the user's groups
// and ids, a session keyring of their own), enters the game's folder with
// them, gives the game the user's clean environment (CleanEnvironment) and
// becomes the game. It runs one thread: the rights are taken whole.
class GameStart
{
public:
    // The exit code of a start that failed before the game ran.
    static constexpr int CannotStart = 127;

    GameStart() = delete;

    // Returns only when the game could not be started: CannotStart, once
    // the reason is written to the command's status descriptor (or, without
    // one, to standard error).
    static int run(const GameStartCommand& command);
};

} // namespace updater
} // namespace bvo
