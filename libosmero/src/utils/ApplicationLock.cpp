#include <bvo/osmero/utils/ApplicationLock.h>

#include <vornik/Logger.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

// The temporary directory is shared between users: lock files live in a
// directory only this user can enter. A directory of that name made by
// someone else, or one others can write to, is refused.
QString privateLockDirectory()
{
    const QString path = QDir(QDir::tempPath())
                             .absoluteFilePath(QStringLiteral("osmero-locks-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        bvLog(5) << "Can not create lock directory" << path;
        return QString();
    }
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        bvLog(5) << "Refusing lock directory" << path << ": not a private directory of this user";
        return QString();
    }
    return path;
}

bool setLockRecord(int descriptor, short type)
{
    struct flock record = {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    return ::fcntl(descriptor, F_SETLK, &record) == 0;
}

} // namespace

ApplicationLock::ApplicationLock(const QString& name)
    : m_name(name)
{
}

ApplicationLock::~ApplicationLock()
{
    unlock();
}

bool ApplicationLock::lock()
{
    // Closing another descriptor of the file would drop this process's
    // locks on it, so a second lock reuses the open one.
    if (m_descriptor < 0) {
        QString path = m_name;
        if (QDir::isRelativePath(m_name)) {
            const QString directory = privateLockDirectory();
            if (directory.isEmpty())
                return false;
            path = QDir(directory).absoluteFilePath(m_name);
        }
        const int descriptor = ::open(QFile::encodeName(path).constData(),
                                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return false;
        struct stat info;
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
            bvLog(5) << "Refusing lock file" << path << ": not a regular file of this user";
            ::close(descriptor);
            return false;
        }
        m_descriptor = descriptor;
    }
    return setLockRecord(m_descriptor, F_WRLCK);
}

bool ApplicationLock::unlock()
{
    if (m_descriptor < 0)
        return false;
    const bool released = setLockRecord(m_descriptor, F_UNLCK);
    ::close(m_descriptor);
    m_descriptor = -1;
    return released;
}

} // namespace osmero
} // namespace bvo
