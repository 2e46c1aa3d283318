#include <vornik/QtLockedFile.h>

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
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
    do {
        result = ::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result == -1 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString& name) : QFile(name)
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
    if (applyLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, true) != 0)
        return false;
    m_mode = mode;
    return true;
}

QtLockedFile::Attempt QtLockedFile::tryLock(LockMode mode)
{
    if (!isOpen() || mode == NoLock)
        return Failed;
    if (mode == m_mode)
        return Taken;
    const int error = applyLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, false);
    if (error == EAGAIN || error == EACCES)
        return Busy;
    if (error != 0)
        return Failed;
    m_mode = mode;
    return Taken;
}

QtLockedFile::Attempt QtLockedFile::waitForLock(LockMode mode, int retryMs)
{
    Attempt result = tryLock(mode);
    if (result != Busy)
        return result;
    if (m_wait) // one wait at a time
        return Failed;
    QEventLoop loop;
    QTimer retry;
    retry.setInterval(retryMs);
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        // A cancelled wait takes nothing, even in the events served before
        // the loop ends.
        if (m_waitCancelled)
            return;
        result = tryLock(mode);
        if (result != Busy)
            loop.quit();
    });
    m_wait = &loop;
    m_waitCancelled = false;
    retry.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_wait = nullptr;
    if (m_waitCancelled) {
        m_waitCancelled = false;
        return Cancelled;
    }
    return result;
}

void QtLockedFile::cancelWait()
{
    if (!m_wait)
        return;
    m_waitCancelled = true;
    m_wait->quit();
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
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(handle(), &opened) != 0 || ::stat(QFile::encodeName(fileName()).constData(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void QtLockedFile::close()
{
    // Closing the descriptor releases its lock.
    m_mode = NoLock;
    QFile::close();
}

} // namespace bvo
