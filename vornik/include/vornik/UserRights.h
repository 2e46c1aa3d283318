#pragma once

#include <vornik/VornikExport.h>

#include <QString>

#include <sys/types.h>

namespace bvo {

// A user whose rights a process of root takes before it works in that
// user's folder, as su would: found as the owner of the folder, taken for
// good, so that the kernel refuses whatever that user could not do alone.
class VORNIK_EXPORT UserRights
{
public:
    // The user who owns `path`, a folder that may not exist yet, found link
    // by link: every name on the way and every name of the target of each
    // of root's links met (40 links at most). A symbolic link that is not
    // root's, on the way or in a target, makes the path its owner's; root's
    // links count for what they lead to. A missing path is owned by whoever
    // owns the nearest existing folder above it. Not valid, with why(), when
    // the owner can not be found (ownedPath() empty) or has no user account
    // (uid() and ownedPath() still say whose it is).
    static UserRights ownerOf(const QString& path);
    // The account of `uid`, for a process told whose rights to take (the
    // owner a run decided on): found as ownerOf() finds an owner's, no path
    // walked. Not valid, with why(), when no account can be found for it.
    static UserRights ofUser(uid_t uid);

    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    bool isRoot() const { return isValid() && m_uid == 0; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    QString name() const { return m_name; }
    QString home() const { return m_home; }
    // The account's login shell; "/bin/sh" when it names none.
    QString shell() const { return m_shell; }
    // The existing folder (or link) whose owner this is: a link of another
    // user's as it was reached, else the path as given, as far as it stands.
    QString ownedPath() const { return m_ownedPath; }

    // Takes this user's groups (their supplementary ones from the group
    // database), group id and user id, real, effective and saved, and checks
    // that root's ids can not be taken back. Keeps nothing else of root's
    // that the process carries: it leaves root's terminal and keeps its open
    // files from what it starts first (TerminalSession,
    // InheritedDescriptors), and joins a session keyring of the user's own
    // after (SessionKeyring). Refused while the process runs more than one thread:
    // one started before would have been made with root's rights. False,
    // with the reason (a phrase about "their" ids), when any step fails; the
    // process must then end without doing its work.
    bool dropForGood(QString* reason) const;

    // After dropForGood(): the process environment becomes this user's clean
    // one (CleanEnvironment), so that nothing of root's reaches what the run
    // starts, and lookups of the home, the temporary, cache, data and
    // configuration folders find what this user's own run would. What the
    // process reads for itself of root's environment (its settings, its
    // proxies) is kept in memory before (KeptEnvironment), and Qt's proxy
    // look-up reads it there (EnvironmentProxyFactory).
    void adoptPlaces() const;

    // The user, their uid and the folder they own, as words:
    // "player (uid 1000), who owns /games/quenzo".
    QString who() const;
    // Any user's, as words: "player's (uid 1000)"; "uid 54321's" for a uid
    // without an account.
    static QString whose(uid_t uid);

private:
    UserRights() = default;
    // `rights` with the name, group and home of its uid's account.
    static UserRights withAccount(UserRights rights);

    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_name;
    QString m_home;
    QString m_shell;
    QString m_ownedPath;
    QString m_why;
};

} // namespace bvo
