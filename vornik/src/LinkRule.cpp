#include <vornik/LinkRule.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

LinkRule LinkRule::asSystem()
{
    return LinkRule(AsSystem);
}

LinkRule LinkRule::any()
{
    return LinkRule(Any);
}

LinkRule LinkRule::none()
{
    return LinkRule(None);
}

LinkRule LinkRule::ownedBy(const QVector<uid_t>& owners)
{
    return LinkRule(OwnedBy, owners);
}

LinkRule LinkRule::trusted()
{
    return ownedBy({0, ::geteuid()});
}

LinkRule LinkRule::inside()
{
    return LinkRule(Any);
}

QString LinkRule::refusal(const struct stat& link, const struct stat& folder) const
{
    switch (m_kind) {
    case None:
        return QStringLiteral("is a symbolic link");
    case OwnedBy:
        if (m_owners.contains(link.st_uid))
            return QString();
        return QStringLiteral("is a symbolic link of another user's (uid %1)").arg(link.st_uid);
    case AsSystem: {
        // The kernel's rule for protected symlinks: in a sticky folder
        // that others may write, a link is anyone's trap but its owner's
        // and the folder owner's.
        const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
        if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid)
            return QString();
        return QStringLiteral("is a symbolic link of another user's (uid %1) in a folder anyone may write")
            .arg(link.st_uid);
    }
    case Any:
        return QString();
    }
    return QString();
}

} // namespace bvo
