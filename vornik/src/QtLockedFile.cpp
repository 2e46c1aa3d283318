/*
 * Puts an fcntl lock over a whole file and keeps the mode held in m_mode. The lock belongs to the
 * open file description and not to the process, so two separate opens within one process exclude
 * each other too. The file must be open before a lock is asked for, and closing it gives the lock
 * up. As a lock follows the file and not its name, a holder can ask whether the name still leads
 * to the file it opened.
 */
#include <vornik/QtLockedFile.h>

#include "EntryActions.h"
#include "LockWait.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// 0 once the lock is applied, otherwise the error of the attempt.
int applyLock(int fd, short type, bool block)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, whatever the size becomes
    lock.l_pid = 0; // required by open-file-description locks
    int result;
    // A signal can interrupt a blocking wait; the request is then made again.
    do {
        result = ::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result == -1 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

QtLockedFile::QtLockedFile() : m_wait(new LockWait)
{
}

QtLockedFile::QtLockedFile(const QString& name) : QFile(name), m_wait(new LockWait), m_path(name)
{
}

QtLockedFile::~QtLockedFile()
{
    close();
}

bool QtLockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen() || mode == NoLock)
        return false;
    if (mode == m_mode)
        return true;
    if (!block)
        return tryLock(mode) == Taken;
    // Asking for another mode converts the lock held; m_mode follows only once that has succeeded.
    if (applyLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, true) != 0)
        return false;
    m_mode = mode;
    return true;
}

bool QtLockedFile::openRegular()
{
    if (m_path.isEmpty())
        m_path = fileName();
    // The kind of file is known only after the open, so the flags keep it from waiting on a device
    // or taking a terminal as the controlling one.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    // Saved at once, as later calls may change errno.
    const int error = errno;
    QString why;
    struct stat found;
    // O_NOFOLLOW fails a link at the name with ELOOP.
    if (fd < 0 && error == ELOOP)
        why = QStringLiteral("is a symbolic link, not a regular file");
    else if (fd < 0)
        why = QString::fromLocal8Bit(std::strerror(error));
    else if (::fstat(fd, &found) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(found.st_mode))
        why = QStringLiteral("is %1, not a regular file").arg(EntryActions::kindOf(found.st_mode));
    else if (QFile::open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
        return true;
    else
        why = QFile::errorString();
    // On success QFile owns the descriptor through AutoCloseHandle; on each failure after the open
    // it is closed here.
    if (fd >= 0)
        ::close(fd);
    setErrorString(m_path + QStringLiteral(": ") + why);
    return false;
}

QtLockedFile::Attempt QtLockedFile::tryLock(LockMode mode)
{
    if (!isOpen() || mode == NoLock)
        return Failed;
    if (mode == m_mode)
        return Taken;
    const int error = applyLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, false);
    // POSIX allows either error for a lock held elsewhere.
    if (error == EAGAIN || error == EACCES)
        return Busy;
    if (error != 0)
        return Failed;
    m_mode = mode;
    return Taken;
}

QtLockedFile::Attempt QtLockedFile::waitForLock(LockMode mode, int retryMs)
{
    // Each attempt is a non-blocking one; the waiting is left to LockWait, which cancelWait and
    // isWaiting address as well.
    return m_wait->waitFor<Attempt>([this, mode] { return tryLock(mode); }, retryMs);
}

void QtLockedFile::cancelWait()
{
    m_wait->cancel();
}

bool QtLockedFile::isWaiting() const
{
    return m_wait->isRunning();
}

bool QtLockedFile::unlock()
{
    if (!isOpen())
        return false;
    if (m_mode == NoLock)
        return true;
    if (applyLock(handle(), F_UNLCK, false) != 0)
        return false;
    m_mode = NoLock;
    return true;
}

bool QtLockedFile::isCurrent() const
{
    if (!isOpen())
        return false;
    // A link put at the name is not the file either.
    const QString name = m_path.isEmpty() ? fileName() : m_path;
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(handle(), &opened) != 0 || ::lstat(QFile::encodeName(name).constData(), &named) != 0)
        return false;
    // An inode number is unique only within its device, so both must match. After a rename over
    // the name they differ, and the lock held no longer covers the file found there.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void QtLockedFile::close()
{
    // Closing the descriptor releases its lock.
    m_mode = NoLock;
    QFile::close();
}

} // namespace bvo
