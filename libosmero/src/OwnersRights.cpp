#include <bvo/osmero/OwnersRights.h>

#include <bvo/osmero/RunRights.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace bvo {
namespace osmero {

bool OwnersRights::take(const RunRights& decision, QString* reason)
{
    const bvo::UserRights owner = decision.owner();
    if (!owner.dropForGood(reason))
        return false;
    owner.adoptPlaces();
    // Root's working directory would stay open to the user through every
    // relative path: theirs from here on.
    const bvo::OpenedFolder game = decision.gameFolder();
    if (game.isOpened())
        return game.enter(reason);
    if (::chdir(QFile::encodeName(owner.home()).constData()) == 0 || ::chdir("/") == 0)
        return true;
    *reason = QStringLiteral("their home %1 could not be entered: %2")
                  .arg(owner.home(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace osmero
} // namespace bvo
