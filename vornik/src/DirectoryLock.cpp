/*
 * Holds an exclusive flock() on an open folder. tryLock() makes one attempt that does not block,
 * waitForLock() passes that attempt to the LockWait, and the destructor unlocks.
 */
#include <vornik/DirectoryLock.h>

#include "LockWait.h"

#include <cerrno>

#include <sys/file.h>

namespace bvo {

DirectoryLock::DirectoryLock(Descriptor folder) : m_folder(std::move(folder)), m_wait(new LockWait)
{
}

DirectoryLock::~DirectoryLock()
{
    unlock();
}

DirectoryLock::Attempt DirectoryLock::tryLock()
{
    if (!m_folder.isValid()) {
        m_error = EBADF;
        return Failed;
    }
    // Locks are not counted: taking it again changes nothing, and one unlock() gives it up.
    if (m_locked)
        return Taken;
    int result;
    do {
        result = ::flock(m_folder.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Held elsewhere is an expected answer, not an error, so m_error keeps its old value.
    if (result != 0 && errno == EWOULDBLOCK)
        return Busy;
    if (result != 0) {
        m_error = errno;
        return Failed;
    }
    m_locked = true;
    return Taken;
}

DirectoryLock::Attempt DirectoryLock::waitForLock(int retryMs)
{
    return m_wait->waitFor<Attempt>([this] { return tryLock(); }, retryMs);
}

void DirectoryLock::cancelWait()
{
    m_wait->cancel();
}

bool DirectoryLock::isWaiting() const
{
    return m_wait->isRunning();
}

void DirectoryLock::unlock()
{
    if (m_locked)
        ::flock(m_folder.get(), LOCK_UN);
    m_locked = false;
}

} // namespace bvo
