#include <bvo/osmero/RunRights.h>

#include <vornik/UserRights.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace bvo {
namespace osmero {

RunRights::RunRights() : m_user(::geteuid())
{
}

RunRights RunRights::takeForGame(const QString& directory)
{
    return decide(directory, true);
}

RunRights RunRights::keepOwn(const QString& directory)
{
    return decide(directory, false);
}

RunRights RunRights::decide(const QString& directory, bool take)
{
    RunRights rights;
    if (directory.isEmpty())
        return rights;
    rights.m_game = QDir::cleanPath(QDir::current().absoluteFilePath(directory));
    // A user's run does what the kernel lets that user do, wherever its
    // links lead.
    if (!rights.isRoot())
        return rights;
    const bvo::UserRights owner = bvo::UserRights::ownerOf(directory);
    if (owner.ownedPath().isEmpty()) {
        if (take)
            rights.m_why = owner.why();
        return rights;
    }
    rights.m_knowsOwner = true;
    rights.m_owner = owner.uid();
    // Root's own game, and a run whose file work goes through
    // osmero-service, keep root's rights: in the owner's game only.
    if (!take || owner.uid() == 0 || !qEnvironmentVariableIsEmpty("BV_INSTALL_AS_ROOT"))
        return rights;
    QString why;
    if (!owner.isValid()) {
        rights.m_why =
            QStringLiteral("Can not run with the rights of the owner of %1: %2").arg(directory, owner.why());
    } else if (!owner.dropForGood(&why)) {
        rights.m_why = QStringLiteral("Can not run with the rights of %1: %2").arg(owner.who(), why);
    } else {
        owner.adoptPlaces();
        rights.m_user = owner.uid();
        rights.m_takenLine = QStringLiteral("Running with the rights of ") + owner.who();
    }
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

bool RunRights::acceptsFolder(const QString& path, uid_t owner, QString* refusal) const
{
    if (!m_knowsOwner)
        return true;
    const bool game = QDir::cleanPath(path) == m_game;
    const uid_t expected = game ? m_owner : m_user;
    if (owner != expected) {
        *refusal = game ? QStringLiteral("The game folder opened at %1 is %2: the run started for %3 game")
                              .arg(path, bvo::UserRights::whose(owner), bvo::UserRights::whose(expected))
                        : QStringLiteral("The folder opened at %1 is %2, not %3 as the run's own")
                              .arg(path, bvo::UserRights::whose(owner), bvo::UserRights::whose(expected));
        return false;
    }
    // A link of another user's put on the way since makes the path theirs,
    // by the decision's own rule, whoever owns what it leads to.
    const bvo::UserRights reached = bvo::UserRights::ownerOf(path);
    if (reached.ownedPath().isEmpty() || reached.uid() == expected)
        return true;
    *refusal = QStringLiteral("The folder opened at %1 is reached through %2 link at %3: the run started for %4 %5")
                   .arg(path, bvo::UserRights::whose(reached.uid()), reached.ownedPath(), bvo::UserRights::whose(expected),
                        game ? QStringLiteral("game") : QStringLiteral("own folder"));
    return false;
}

} // namespace osmero
} // namespace bvo
