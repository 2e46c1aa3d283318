#include <vornik/QtLockedFile.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

bool applyLock(int fd, short type, bool block)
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
    return result == 0;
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
    if (!applyLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, block))
        return false;
    m_mode = mode;
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen())
        return false;
    if (m_mode == NoLock)
        return true;
    if (!applyLock(handle(), F_UNLCK, false))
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
