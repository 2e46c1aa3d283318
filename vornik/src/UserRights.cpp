#include <vornik/UserRights.h>

#include <vornik/CleanEnvironment.h>
#include <vornik/DiskName.h>
#include <vornik/EnvironmentProxyFactory.h>
#include <vornik/InheritedDescriptors.h>
#include <vornik/KeptEnvironment.h>
#include <vornik/PathWalk.h>
#include <vornik/SessionKeyring.h>
#include <vornik/TerminalSession.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bvo {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The number of threads the process runs; 0 when /proc does not say.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return 0;
}

} // namespace

UserRights UserRights::ownerOf(const QString& path)
{
    const QString given = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Root's links count for what they lead to; the walk stops at any
    // other's, which makes the path that user's.
    return ownerOf(PathWalk(QFile::encodeName(given), LinkRule::ownedBy({0})));
}

UserRights UserRights::ownerOf(const PathWalk& walk)
{
    UserRights rights;
    // Another user's link leads wherever that user wants: what lies behind
    // it is theirs, however root's links led to it.
    for (const PathWalk::Step& step : walk.steps()) {
        if (S_ISLNK(step.status.st_mode) && step.status.st_uid != 0) {
            rights.m_ownedPath = DiskName::text(step.path);
            rights.m_uid = step.status.st_uid;
            return withAccount(rights);
        }
    }
    const bool found = walk.stop() == PathWalk::Reached || walk.stop() == PathWalk::Missing
                       || walk.stop() == PathWalk::NotAFolder;
    if (!found || walk.steps().isEmpty()) {
        rights.m_why = QStringLiteral("Can not tell who owns %1: %2")
                           .arg(DiskName::text(walk.path()), systemText(walk.error()));
        return rights;
    }
    // What stands, root's links having led to it: a missing path is owned by
    // whoever owns the nearest entry above it that stands, named by the
    // path as it was given, as far as it stands.
    const PathWalk::Step* standing = &walk.steps().last();
    for (int i = walk.steps().size() - 1; i > 0 && S_ISLNK(walk.steps().at(i).status.st_mode); --i)
        standing = &walk.steps().at(i - 1);
    rights.m_ownedPath = DiskName::text(walk.steps().last().written);
    rights.m_uid = standing->status.st_uid;
    return withAccount(rights);
}

UserRights UserRights::ofUser(uid_t uid)
{
    UserRights rights;
    rights.m_uid = uid;
    rights = withAccount(rights);
    // withAccount() says it of a path, and there is none here.
    if (!rights.isValid())
        rights.m_why = QStringLiteral("no user account can be found for uid %1").arg(uid);
    return rights;
}

UserRights UserRights::unknown(const QString& why)
{
    UserRights rights;
    rights.m_why = why;
    return rights;
}

UserRights UserRights::withAccount(UserRights rights)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(rights.m_uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) {
        rights.m_why = error != 0 ? QStringLiteral("Can not look up the user of uid %1, who owns %2: %3")
                                        .arg(QString::number(rights.m_uid), rights.m_ownedPath, systemText(error))
                                  : QStringLiteral("%1 belongs to uid %2, which has no user account")
                                        .arg(rights.m_ownedPath, QString::number(rights.m_uid));
        return rights;
    }
    rights.m_gid = entry.pw_gid;
    rights.m_name = QString::fromLocal8Bit(entry.pw_name);
    rights.m_home = QFile::decodeName(entry.pw_dir);
    rights.m_shell = entry.pw_shell && *entry.pw_shell ? QFile::decodeName(entry.pw_shell) : QStringLiteral("/bin/sh");
    return rights;
}

bool UserRights::dropForGood(QString* reason) const
{
    if (!isValid()) {
        *reason = m_why;
        return false;
    }
    const int threads = threadCount();
    if (threads > 1) {
        *reason = QStringLiteral("%1 threads already run with root's rights").arg(threads);
        return false;
    }
    // Root's terminal is left before the drop: nothing of the user's may run
    // in root's session, nor get a file root's shell left open.
    if (!TerminalSession::leave(reason) || !InheritedDescriptors::keepFromChildren(reason))
        return false;
    const QByteArray name = m_name.toLocal8Bit();
    if (::initgroups(name.constData(), m_gid) != 0) {
        const int error = errno;
        *reason = QStringLiteral("their groups could not be taken: %1").arg(systemText(error));
        return false;
    }
    if (::setresgid(m_gid, m_gid, m_gid) != 0) {
        const int error = errno;
        *reason = QStringLiteral("their group id could not be taken: %1").arg(systemText(error));
        return false;
    }
    if (::setresuid(m_uid, m_uid, m_uid) != 0) {
        const int error = errno;
        *reason = QStringLiteral("their user id could not be taken: %1").arg(systemText(error));
        return false;
    }
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 || ruid != m_uid
        || euid != m_uid || suid != m_uid || rgid != m_gid || egid != m_gid || sgid != m_gid) {
        *reason = QStringLiteral("their ids were not taken whole");
        return false;
    }
    if (m_uid != 0 && ::setuid(0) == 0) {
        *reason = QStringLiteral("root's rights could be taken back");
        return false;
    }
    // Made with the user's rights, so that the keyring is theirs.
    return SessionKeyring::joinOwn(reason);
}

void UserRights::adoptPlaces() const
{
    KeptEnvironment::keep();
    EnvironmentProxyFactory::install();
    CleanEnvironment::apply(CleanEnvironment::of(*this, CleanEnvironment::current()));
}

QString UserRights::who() const
{
    return QStringLiteral("%1 (uid %2), who owns %3").arg(m_name, QString::number(m_uid), m_ownedPath);
}

QString UserRights::whose(uid_t uid)
{
    UserRights rights;
    rights.m_uid = uid;
    rights = withAccount(rights);
    if (!rights.isValid())
        return QStringLiteral("uid %1's").arg(uid);
    return QStringLiteral("%1's (uid %2)").arg(rights.m_name).arg(uid);
}

} // namespace bvo
