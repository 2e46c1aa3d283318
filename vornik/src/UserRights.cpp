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
    UserRights rights;
    QString at = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    struct stat st;
    for (;;) {
        if (::lstat(QFile::encodeName(at).constData(), &st) == 0)
            break;
        const int error = errno;
        if ((error != ENOENT && error != ENOTDIR) || at == QLatin1String("/")) {
            rights.m_why = QStringLiteral("Can not tell who owns %1: %2").arg(at, systemText(error));
            return rights;
        }
        at = QFileInfo(at).path();
    }
    // Another user's link on the way leads wherever that user wants: what
    // lies behind it is theirs.
    QString prefix;
    for (const QString& name : at.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + name;
        struct stat link;
        if (::lstat(QFile::encodeName(prefix).constData(), &link) == 0 && S_ISLNK(link.st_mode)
            && link.st_uid != 0) {
            at = prefix;
            st = link;
            break;
        }
    }
    rights.m_ownedPath = at;
    rights.m_uid = st.st_uid;
    // Root's link at the path leads where root sent it.
    struct stat target;
    if (S_ISLNK(st.st_mode) && st.st_uid == 0 && ::stat(QFile::encodeName(at).constData(), &target) == 0)
        rights.m_uid = target.st_uid;

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(rights.m_uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) {
        rights.m_why = error != 0 ? QStringLiteral("Can not look up the user of uid %1, who owns %2: %3")
                                        .arg(QString::number(rights.m_uid), at, systemText(error))
                                  : QStringLiteral("%1 belongs to uid %2, which has no user account")
                                        .arg(at, QString::number(rights.m_uid));
        return rights;
    }
    rights.m_gid = entry.pw_gid;
    rights.m_name = QString::fromLocal8Bit(entry.pw_name);
    rights.m_home = QFile::decodeName(entry.pw_dir);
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

} // namespace bvo
