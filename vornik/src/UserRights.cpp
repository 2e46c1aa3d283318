#include <vornik/UserRights.h>

#include <vornik/CleanEnvironment.h>
#include <vornik/EnvironmentProxyFactory.h>
#include <vornik/InheritedDescriptors.h>
#include <vornik/KeptEnvironment.h>
#include <vornik/SessionKeyring.h>
#include <vornik/TerminalSession.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bvo {

namespace {

// Links followed while the owner of a path is found, as the system's own
// bound (SYMLOOP_MAX on Linux).
constexpr int MaxHops = 40;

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
    UserRights rights;
    const QString given = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QStringList givenNames = given.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto cannotTell = [&rights, &given](int error) {
        rights.m_why = QStringLiteral("Can not tell who owns %1: %2").arg(given, systemText(error));
        return rights;
    };
    // Walked one name at a time, as the system resolves the path: `reached`
    // holds no link, and a link of root's puts the names of its target in
    // front of those left.
    QStringList names = givenNames;
    int givenLeft = names.size();
    int givenStanding = 0; // the given names that stand, from the first
    QString reached = QStringLiteral("/");
    struct stat st;
    if (::lstat("/", &st) != 0)
        return cannotTell(errno);
    int hops = 0;
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        const bool isGiven = names.size() < givenLeft;
        givenLeft = std::min(givenLeft, int(names.size()));
        // Only a link's target holds these, and `reached` holds no link:
        // its parent is the one the system finds.
        const QString next = name == QLatin1String(".")    ? reached
                             : name == QLatin1String("..") ? QFileInfo(reached).path()
                                                           : QDir::cleanPath(reached + QLatin1Char('/') + name);
        struct stat entry;
        if (::lstat(QFile::encodeName(next).constData(), &entry) != 0) {
            // Missing: the nearest folder above it that stands owns it.
            if (errno == ENOENT || errno == ENOTDIR)
                break;
            return cannotTell(errno);
        }
        if (isGiven)
            ++givenStanding;
        if (!S_ISLNK(entry.st_mode)) {
            reached = next;
            st = entry;
            continue;
        }
        // Another user's link leads wherever that user wants: what lies
        // behind it is theirs, however root's links led to it.
        if (entry.st_uid != 0) {
            rights.m_ownedPath = next;
            rights.m_uid = entry.st_uid;
            return withAccount(rights);
        }
        if (++hops > MaxHops)
            return cannotTell(ELOOP);
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(next).constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return cannotTell(errno);
        if (length == 0 || length >= target.size())
            return cannotTell(length == 0 ? ENOENT : ENAMETOOLONG);
        target.truncate(int(length));
        const QString followed = QFile::decodeName(target);
        if (QDir::isAbsolutePath(followed)) {
            reached = QStringLiteral("/");
            if (::lstat("/", &st) != 0)
                return cannotTell(errno);
        }
        names = followed.split(QLatin1Char('/'), Qt::SkipEmptyParts) + names;
    }
    // Root's links lead where root sent them: the owner is that of what
    // they reach, named by the path as it was given.
    rights.m_ownedPath = QLatin1Char('/') + givenNames.mid(0, givenStanding).join(QLatin1Char('/'));
    rights.m_uid = st.st_uid;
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
    CleanEnvironment::apply(CleanEnvironment::of(*this, QProcessEnvironment::systemEnvironment()));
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
