#include <bvo/osmero/RunRights.h>

#include <QFile>

#include <unistd.h>

namespace bvo {
namespace osmero {

RunRights::RunRights() : m_user(::geteuid())
{
}

RunRights RunRights::takeForGame(const QString& directory)
{
    return decide(directory.isEmpty() ? bvo::OpenedFolder() : bvo::OpenedFolder::open(directory), true);
}

RunRights RunRights::keepOwn(const QString& directory)
{
    return decide(directory.isEmpty() ? bvo::OpenedFolder() : bvo::OpenedFolder::open(directory), false);
}

RunRights RunRights::keepOwn(const bvo::OpenedFolder& folder)
{
    return decide(folder, false);
}

RunRights RunRights::decide(const bvo::OpenedFolder& folder, bool take)
{
    RunRights rights;
    if (folder.state() == bvo::OpenedFolder::None)
        return rights;
    rights.m_game = folder.path();
    rights.m_folder = folder;
    // A user's run does what the kernel lets that user do, wherever its
    // links lead.
    if (!rights.isRoot())
        return rights;
    const bvo::UserRights owner = folder.owner();
    if (folder.state() == bvo::OpenedFolder::Unreachable || owner.ownedPath().isEmpty()) {
        if (take)
            rights.m_why = folder.state() == bvo::OpenedFolder::Unreachable ? folder.why() : owner.why();
        return rights;
    }
    rights.m_knowsOwner = true;
    rights.m_owner = owner.uid();
    // Decided from what the walk opened: behind another user's link lies
    // what that user chose, and a run for their game works in nothing of
    // anyone else's, the folder it would be made in included.
    const uid_t reached = folder.status().st_uid;
    if (reached != owner.uid()) {
        const QString behind = QStringLiteral("reached through %1 symbolic link %2")
                                   .arg(bvo::UserRights::whose(owner.uid()), owner.ownedPath());
        rights.m_why = folder.isOpened()
                           ? QStringLiteral("The game folder opened at %1 is %2, %3")
                                 .arg(folder.path(), bvo::UserRights::whose(reached), behind)
                           : QStringLiteral("The game folder %1 would be made in a folder of %2, %3")
                                 .arg(folder.path(), bvo::UserRights::whose(reached), behind);
        return rights;
    }
    // Root's own game, and a run whose file work goes through
    // osmero-service, keep root's rights: in the owner's game only.
    if (!take || owner.uid() == 0 || !qEnvironmentVariableIsEmpty("BV_INSTALL_AS_ROOT"))
        return rights;
    if (!owner.isValid()) {
        rights.m_why =
            QStringLiteral("Can not run with the rights of the owner of %1: %2").arg(folder.path(), owner.why());
        return rights;
    }
    rights.m_user = owner.uid();
    rights.m_takenLine = QStringLiteral("Running with the rights of ") + owner.who();
    return rights;
}

bvo::FilesystemOptionsFlags RunRights::ownership() const
{
    return isRoot() ? bvo::Filesystem::InheritOwnership : bvo::Filesystem::NoOptions;
}

bvo::ConfinedFilesystem::Owners RunRights::trustedOwners(Trust trust) const
{
    bvo::ConfinedFilesystem::Owners owners;
    if (!isRoot())
        return owners;
    owners << 0;
    if (trust == Records && m_knowsOwner && m_owner != 0)
        owners << m_owner;
    return owners;
}

bool RunRights::acceptsFolder(const bvo::OpenedFolder& folder, QString* refusal) const
{
    if (!folder.isOpened()) {
        *refusal = folder.why();
        return false;
    }
    if (!m_knowsOwner)
        return true;
    const bool game = folder.path() == m_game;
    const uid_t expected = game ? m_owner : m_user;
    const uid_t owner = folder.status().st_uid;
    if (owner != expected) {
        *refusal = game ? QStringLiteral("The game folder opened at %1 is %2: the run started for %3 game")
                              .arg(folder.path(), bvo::UserRights::whose(owner), bvo::UserRights::whose(expected))
                        : QStringLiteral("The folder opened at %1 is %2, not %3 as the run's own")
                              .arg(folder.path(), bvo::UserRights::whose(owner), bvo::UserRights::whose(expected));
        return false;
    }
    // A link of another user's on the way makes the path theirs, by the
    // decision's own rule, whoever owns what it leads to: read from the
    // walk that opened it.
    const bvo::UserRights reached = folder.owner();
    if (reached.ownedPath().isEmpty() || reached.uid() == expected)
        return true;
    *refusal = QStringLiteral("The folder opened at %1 is reached through %2 link at %3: the run started for %4 %5")
                   .arg(folder.path(), bvo::UserRights::whose(reached.uid()), reached.ownedPath(),
                        bvo::UserRights::whose(expected), game ? QStringLiteral("game") : QStringLiteral("own folder"));
    return false;
}

bool RunRights::acceptsFolderBeside(const bvo::OpenedFolder& game, QString* refusal) const
{
    QByteArray beside;
    struct stat status;
    if (!game.parent(&beside, &status)) {
        *refusal = QStringLiteral("no folder holds the game folder %1 as it was opened").arg(game.path());
        return false;
    }
    // As acceptsFolder() expects it; a user's run, through osmero-service,
    // takes the folder's own owner for the game's.
    uid_t owner = game.status().st_uid;
    if (m_knowsOwner)
        owner = game.path() == m_game ? m_owner : m_user;
    if (status.st_uid == owner)
        return true;
    *refusal = QStringLiteral("the folder that holds it, %1, is %2 and the game %3")
                   .arg(QFile::decodeName(beside), bvo::UserRights::whose(status.st_uid),
                        bvo::UserRights::whose(owner));
    return false;
}

} // namespace osmero
} // namespace bvo
