#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>
#include <vornik/OpenedFolder.h>
#include <vornik/UserRights.h>

#include <QSharedPointer>
#include <QString>

#include <sys/types.h>

namespace bvo {
namespace osmero {

// Whose rights a run has and whose game it works in, decided once, at the
// host's start, from the game folder opened then (bvo::OpenedFolder), and
// read by everything after it: the owner of the files the run makes, the
// owners whose project files root trusts, whether the run may ask for
// administrator rights, the folder every load works from, the folders
// osmero-service is given. Nothing later asks the system again who the run
// is or whose the game is. A value without side effects: taking the
// owner's rights is the hosts' own call (OwnersRights), made in their main.
//
// A user's own run keeps its rights, and the kernel says what it may do.
// Root's run on another user's game takes that user's rights for good
// (bvo::UserRights), unless BV_INSTALL_AS_ROOT sends its file work through
// osmero-service; root's runs that keep root's rights work in the game of
// the owner found, and in no folder of anyone else's.
class OSMERO_EXPORT RunRights
{
public:
    // The process's own rights, no game decided on: the engine's when no
    // host decided (then each project load decides for its folder).
    RunRights();

    // The hosts' decision for the game at `directory` (may not exist yet;
    // empty for none): the folder opened link by link and its owner found
    // on the way, the owner whose rights root must take before the process
    // runs a second thread. Not valid, with why() (a line for the user),
    // when the run must end: the folder can not be opened, its owner can
    // not be found or has no account, or the folder opened (or the one it
    // would be made in) is not the owner's.
    static RunRights takeForGame(const QString& directory);
    // The same decision with the process's own rights kept: no one's rights
    // are to be taken, and a folder whose owner can not be found is taken
    // for no one's.
    static RunRights keepOwn(const QString& directory);
    static RunRights keepOwn(const bvo::OpenedFolder& folder);

    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    // Whose rights root takes, as the hosts say it: "Running with the
    // rights of player (uid 1000), who owns /games/quenzo"; empty when the
    // run keeps its own.
    QString takenLine() const { return m_takenLine; }

    // The user whose rights the run has, once the hosts took them.
    uid_t user() const { return m_user; }
    bool isRoot() const { return m_user == 0; }
    // Whether the hosts take the owner's rights for the run.
    bool tookOwnersRights() const { return !m_takenLine.isEmpty(); }
    // Whose they are; valid when tookOwnersRights().
    bvo::UserRights owner() const { return m_folder.owner(); }
    // The game folder decided on (absolute, clean); empty for none.
    QString gameDirectory() const { return m_game; }
    // The folder opened there at the decision, which every load of that
    // game works from.
    bvo::OpenedFolder gameFolder() const { return m_folder; }
    // Whether the decision names the game's owner: it does for root's
    // runs; a user's run leaves it to the kernel.
    bool knowsGameOwner() const { return m_knowsOwner; }
    uid_t gameOwner() const { return m_owner; }

    // The bvo::Filesystem options of every write, move and folder the run
    // makes in a game: with root's rights, the owner and group of the
    // folder that receives it, so that a game stays its owner's; with any
    // other, the run's own, and asking would fail.
    bvo::FilesystemOptionsFlags ownership() const;

    enum Trust {
        Records, // the project's own data: root's or the game owner's
        Code,    // what the run executes: root's alone
    };
    // Whose files of the game root reads; empty, for any owner, when the
    // run has a user's rights: it reads only what that user could alone.
    bvo::ConfinedFilesystem::Owners trustedOwners(Trust trust) const;

    // False for a run that took the owner's rights: what that user may not
    // do, the run does not do either, and it asks nobody.
    bool mayAskForAdministrator() const { return !tookOwnersRights(); }

    // Whether a folder opened for a run may be worked in, from what its
    // walk met: the game decided on must be the decided owner's, any other
    // (one the run made for itself) the run's user's, reached through no
    // link of another user's. A folder that is not open is never taken.
    // False with the refusal, naming the folder and both owners.
    bool acceptsFolder(const bvo::OpenedFolder& folder, QString* refusal) const;

    // Whether a run whose file work has root's rights (its own, or
    // osmero-service's) may act beside the game folder `game`: only in the
    // folder that holds it as its walk met it, and only while that folder
    // is the game owner's (root's own game in root's folder keeps its
    // entries beside it). Decided from what the walk opened, never from the
    // path again. False with the refusal, naming that folder and both
    // owners.
    bool acceptsFolderBeside(const bvo::OpenedFolder& game, QString* refusal) const;

private:
    static RunRights decide(const bvo::OpenedFolder& folder, bool take);

    uid_t m_user;
    QString m_game;
    bvo::OpenedFolder m_folder;
    bool m_knowsOwner = false;
    uid_t m_owner = 0;
    QString m_takenLine;
    QString m_why;
};

} // namespace osmero
} // namespace bvo
