#pragma once

#include <vornik/VornikExport.h>

#include <QFile>
#include <QString>

namespace bvo {

// A file with an advisory lock over its whole content. The lock belongs to
// the open file (an open-file-description lock), not to the process: two
// objects over one path exclude each other even inside one process, and
// the lock ends when the file is closed or its process dies.
class VORNIK_EXPORT QtLockedFile : public QFile
{
public:
    enum LockMode { NoLock = 0, ReadLock, WriteLock };

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    // Closes the file, which releases its lock.
    ~QtLockedFile() override;

    // Takes a shared (ReadLock) or exclusive (WriteLock) lock; the file must
    // be open (readable for ReadLock, writable for WriteLock). With `block`
    // it waits without a time limit while another open file holds a
    // conflicting lock; without it, it returns false at once. A lock held
    // already in another mode is replaced.
    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool isLocked() const { return m_mode != NoLock; }
    LockMode lockMode() const { return m_mode; }
    // Whether the open file is still the one its name leads to: false once
    // it was removed or replaced, so that a lock taken on it guards nothing.
    bool isCurrent() const;

    void close() override;

private:
    LockMode m_mode = NoLock;
};

} // namespace bvo
