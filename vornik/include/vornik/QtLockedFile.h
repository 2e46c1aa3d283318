#pragma once

#include <vornik/VornikExport.h>

#include <QFile>
#include <QString>

#include <memory>

namespace bvo {

class LockWait;

// A file with an advisory lock over its whole content. The lock belongs to
// the open file (an open-file-description lock), not to the process: two
// objects over one path exclude each other even inside one process, and
// the lock ends when the file is closed or its process dies.
class VORNIK_EXPORT QtLockedFile : public QFile
{
public:
    enum LockMode { NoLock = 0, ReadLock, WriteLock };
    // What an attempt or a wait gave.
    enum Attempt {
        Taken,     // the lock is held now
        Busy,      // another open file holds a conflicting lock
        Failed,    // the lock can not be had: file not open, or not open for it
        Cancelled, // cancelWait() ended the wait
    };

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    // Closes the file, which releases its lock.
    ~QtLockedFile() override;

    // Opens the file at its name for reading and writing, made (mode 0600)
    // when missing: never through a link at its name, never waiting on a
    // FIFO, a regular file only. False with the path and why for
    // errorString().
    bool openRegular();
    // Takes a shared (ReadLock) or exclusive (WriteLock) lock; the file must
    // be open (readable for ReadLock, writable for WriteLock). With `block`
    // it waits without a time limit while another open file holds a
    // conflicting lock; without it, it returns false at once. A lock held
    // already in another mode is replaced.
    bool lock(LockMode mode, bool block = true);
    // Takes the lock without waiting, telling a lock held elsewhere from a
    // failure.
    Attempt tryLock(LockMode mode);
    // Takes the lock, waiting without a time limit while another open file
    // holds a conflicting one. Unlike lock(), the wait can be ended: it tries
    // again every `retryMs` and serves this thread's events (user input
    // aside) in between, so that one of them may call cancelWait().
    Attempt waitForLock(LockMode mode, int retryMs = 100);
    // Ends the waitForLock() under way on this thread, which then returns
    // Cancelled without the lock. Does nothing when no wait is under way.
    void cancelWait();
    bool isWaiting() const;
    bool unlock();
    bool isLocked() const { return m_mode != NoLock; }
    LockMode lockMode() const { return m_mode; }
    // Whether the open file is still the one its name leads to: false once
    // it was removed or replaced, so that a lock taken on it guards nothing.
    bool isCurrent() const;

    void close() override;

private:
    LockMode m_mode = NoLock;
    std::unique_ptr<LockWait> m_wait;
    QString m_path; // the name it was made with: a file opened by its descriptor forgets it
};

} // namespace bvo
