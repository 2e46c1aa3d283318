#pragma once

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace bvo {
class QtLockedFile;

namespace osmero {

class FileActions;

// The lock that lets one updater at a time work on a project, and the
// update-in-progress marker of the game folder it updates, which outlives
// a run cut short. The lock belongs to the open lock file, so it ends with
// a process that dies. The lock
// file goes when the object goes, or at release(); the marker stays unless
// release() is told otherwise, so that a run that did not complete is
// resumed. The marker lies in the game: it is written and removed through
// the game's file actions.
class UpdateLock
{
public:
    enum Result { Taken, NoLockFile, LockFailed, Cancelled };
    // What release() does with the marker.
    enum class Marker {
        Keep,    // the run did not complete
        Remove,  // the run completed
        Restore, // the run changed nothing: the marker as before writeMarker()
    };

    // `files`: the game's, not owned; they outlive the lock.
    UpdateLock(const QString& lockFilePath, const QString& markerPath, FileActions& files);
    ~UpdateLock();

    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Takes the lock, waiting while another updater holds it. NoLockFile:
    // the lock file could not be made or opened; LockFailed: the lock call
    // itself failed; Cancelled: cancelWait() ended the wait. The wait
    // serves this thread's events, so that one of them may cancel it.
    Result take();
    // While held: replaces the marker with one of the run from `base` to
    // `target`, keeping what it held for Marker::Restore. A run that resumes
    // another keeps its identity, and so its journal. False, with the path
    // and the system's reason in *reason, when it can not be written: the
    // marker is then as before. `takesEarlier`: the run takes up an earlier
    // build's record of the folder (UpdateMarker::takesEarlier()); `run`,
    // when given, is the run's identity in place of the marker's; `home`
    // the folder's identity (UpdateMarker::home()).
    bool writeMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, QString* reason,
                     bool takesEarlier = false, const QByteArray& run = QByteArray(),
                     const QByteArray& home = QByteArray());
    // Ends the wait of take() under way on this thread; nothing otherwise.
    void cancelWait();
    bool isWaiting() const;
    bool isHeld() const;
    // Deals with the marker as told and removes the lock file while still
    // locked, so that a waiting updater finds its lock file gone and takes
    // a new one, then unlocks. False when the unlock failed: the marker
    // then forces an update next time.
    bool release(Marker marker);

    QString markerPath() const { return m_markerPath; }
    QString lockFilePath() const { return m_lockFilePath; }

private:
    const QString m_lockFilePath;
    const QString m_markerPath;
    FileActions& m_files;
    std::unique_ptr<bvo::QtLockedFile> m_file; // while held
    bool m_markerWritten = false;
    bool m_markerWasThere = false;
    QByteArray m_markerBefore; // what the first writeMarker() replaced
};

} // namespace osmero
} // namespace bvo
