#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <sys/types.h>

namespace bvo {
namespace updater {

// Whose rights a game takes, as the host decided at its start and says in
// the setting "GAME_USER_ID" (UPSETTING_GAME_USER_ID): root's updater in a
// game folder of another user's names that user, whose code the game is.
// Unset, or naming the updater's own user, the updater starts the game
// itself; naming another, osmero-game-start (beside the updater) takes that
// user's rights before the game runs. A value that names no user id starts
// nothing.
class GameRights
{
public:
    static GameRights fromSetting(const QVariant& value);

    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    // The updater starts the game itself; false too when not valid.
    bool isOwn() const { return m_own; }
    // The user the game runs as.
    uid_t user() const { return m_user; }
    // The program and the options that start a program with these rights,
    // the program and its arguments to follow; empty for the updater's own.
    // Not valid, they start nothing.
    QStringList starter() const;
    // osmero-game-start, beside the updater.
    static QString starterProgram();

private:
    GameRights() = default;

    bool m_own = true;
    uid_t m_user = 0;
    QString m_why;
};

} // namespace updater
} // namespace bvo
