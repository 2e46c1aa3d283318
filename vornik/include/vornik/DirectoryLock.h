#pragma once

#include <vornik/Descriptor.h>
#include <vornik/VornikExport.h>

#include <memory>

namespace bvo {

class LockWait;

// An exclusive lock on an open folder (flock(2) on its descriptor). Any
// process that may read the folder takes it, whichever user it runs as, so
// that every user who works in the folder is excluded by the one who holds
// it. The lock belongs to the open folder: it ends with the object, or with
// its process.
class VORNIK_EXPORT DirectoryLock
{
public:
    // What an attempt or a wait gave, as QtLockedFile says it.
    enum Attempt { Taken, Busy, Failed, Cancelled };

    // Takes the folder open as `folder`.
    explicit DirectoryLock(Descriptor folder);
    ~DirectoryLock();

    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Takes the lock without waiting.
    Attempt tryLock();
    // Takes the lock, waiting without a time limit while another holds it;
    // it tries again every `retryMs` and serves this thread's events (user
    // input aside) in between, so that one of them may call cancelWait().
    Attempt waitForLock(int retryMs = 100);
    // Ends the waitForLock() under way on this thread, which then returns
    // Cancelled without the lock.
    void cancelWait();
    bool isWaiting() const;
    bool isLocked() const { return m_locked; }
    // The system's error (errno) of the last attempt that Failed.
    int error() const { return m_error; }
    void unlock();

private:
    Descriptor m_folder;
    bool m_locked = false;
    int m_error = 0;
    std::unique_ptr<LockWait> m_wait;
};

} // namespace bvo
