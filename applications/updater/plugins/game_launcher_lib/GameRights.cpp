/*
 * Turns the setting's value into a user id and works out how a program is started with that user's
 * rights. fromSetting() is the only way to build a filled object, and a non-empty m_why marks it
 * as not valid.
 */
#include "GameRights.h"

#include "GameStartCommand.h"

#include <bvo/updater/Updater.h>

#include <QCoreApplication>

#include <limits>
#include <unistd.h>

namespace bvo {
namespace updater {

GameRights GameRights::fromSetting(const QVariant& value)
{
    GameRights rights;
    rights.m_user = ::geteuid();
    if (value.isNull())
        return rights;
    bool ok = false;
    // With the updater running as user 0, "1000" gives user 1000 through the starter, and "0" the
    // updater's own rights. Text such as "abc" does not convert and is refused.
    const qulonglong user = value.toULongLong(&ok);
    // uid_t(-1) stands for "no change" in the system's calls.
    if (!ok || user >= std::numeric_limits<uid_t>::max()) {
        rights.m_own = false;
        rights.m_why = QStringLiteral("the setting %1 names no user id: \"%2\"")
                           .arg(QLatin1String(UPSETTING_GAME_USER_ID), value.toString());
        return rights;
    }
    rights.m_own = uid_t(user) == rights.m_user;
    rights.m_user = uid_t(user);
    return rights;
}

QStringList GameRights::starter() const
{
    if (m_own)
        return QStringList();
    return QStringList{starterProgram()} + GameStartCommand(m_user).arguments();
}

QString GameRights::starterProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/osmero-game-start");
}

} // namespace updater
} // namespace bvo
