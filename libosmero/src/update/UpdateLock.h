#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace bvo {
class QtLockedFile;

namespace osmero {

// The lock that lets one updater at a time work on a project, and the
// update-in-progress marker that outlives a run cut short. The lock file
// lies beside the marker, named like it with "_lock" appended; the lock
// belongs to the open file, so it ends with a process that dies. Once
// taken, both go when the object goes, or at release().
class UpdateLock
{
public:
    enum Result { Taken, NoLockFile, LockFailed, Cancelled };

    explicit UpdateLock(const QString& markerPath);
    ~UpdateLock();

    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Takes the lock, waiting while another updater holds it, then writes
    // `markerContent` into the marker (a marker that cannot be written is
    // logged, the lock is still taken). NoLockFile: the lock file could not
    // be made or opened; LockFailed: the lock call itself failed;
    // Cancelled: cancelWait() ended the wait. The wait serves this thread's
    // events, so that one of them may cancel it.
    Result take(const QByteArray& markerContent);
    // Ends the wait of take() under way on this thread; nothing otherwise.
    void cancelWait();
    bool isWaiting() const;
    bool isHeld() const;
    // Removes the marker and the lock file while still locked, so that a
    // waiting updater finds its lock file gone and takes a new one, then
    // unlocks. False when the unlock failed: the marker then forces an
    // update next time.
    bool release();

    QString markerPath() const { return m_markerPath; }
    QString lockFilePath() const;

private:
    const QString m_markerPath;
    std::unique_ptr<bvo::QtLockedFile> m_file; // while held
};

} // namespace osmero
} // namespace bvo
