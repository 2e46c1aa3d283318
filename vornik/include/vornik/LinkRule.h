#pragma once

#include <vornik/VornikExport.h>

#include <QString>
#include <QVector>

#include <sys/types.h>

struct stat;

namespace bvo {

// Which symbolic links a walk of a path (PathWalk) follows. A link the rule
// does not follow stops the walk there, with the rule's words for it. A
// value.
class VORNIK_EXPORT LinkRule
{
public:
    // As the system resolves a path for this process with protected
    // symlinks on, whatever the machine's setting: a link in a folder that
    // anyone may write and that keeps each entry to its owner (sticky, as
    // /tmp) is followed only when it is this process's user's or the
    // folder's owner's; any other link is followed.
    static LinkRule asSystem();
    // Every link, as the system follows them without protected symlinks;
    // the walk's record still says whose each one is.
    static LinkRule any();
    // No link at all.
    static LinkRule none();
    // Only the links of these users.
    static LinkRule ownedBy(const QVector<uid_t>& owners);
    // Root's links and this process's (effective) user's: another user's
    // link could send a process of root's to any file of root's that the
    // link's owner chose.
    static LinkRule trusted();
    // Every link, for a walk below a folder that acts there: the walk
    // itself refuses one whose target leads out (PathWalk::Outside).
    static LinkRule inside();

    // Empty when a link with the status `link`, in the folder with the
    // status `folder`, is followed; otherwise why not, as words that follow
    // the link's path: "is a symbolic link of another user's (uid 1000)".
    QString refusal(const struct stat& link, const struct stat& folder) const;

private:
    enum Kind { AsSystem, Any, None, OwnedBy };
    explicit LinkRule(Kind kind, QVector<uid_t> owners = {}) : m_kind(kind), m_owners(std::move(owners)) {}

    Kind m_kind;
    QVector<uid_t> m_owners;
};

} // namespace bvo
