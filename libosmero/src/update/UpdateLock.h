#pragma once

#include "local/UpdateMarker.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace bvo {
class DirectoryLock;
class QtLockedFile;

namespace osmero {

class FileActions;
class Project;

// The locks that let one run at a time work on a game, and the
// update-in-progress marker of the game folder it updates, which outlives
// a run cut short. Two locks: this user's in the project's cache (its
// runs share the content caches, whatever their folder), then the game
// folder's own, on its system directory, which every user who runs on the
// folder takes (whose run it is, root's through the service included). A
// lock belongs to what is open, so it ends with a process that dies. The
// cache's lock file goes when the object goes, or at release(); the marker
// stays unless release() is told otherwise, so that a run that did not
// complete is resumed. The marker lies in the game: it is read as the
// project's own files are, and written and removed through the game's file
// actions.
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
    // Told, as a wait begins, the lock another run holds.
    using Waiting = std::function<void(const QString& lock)>;

    // Neither is owned; both outlive the lock. `files`: the game's.
    UpdateLock(const Project& project, FileActions& files);
    ~UpdateLock();

    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    // Takes both locks, waiting while another run holds either. NoLockFile:
    // a lock could not be made or opened; LockFailed: the lock call itself
    // failed; Cancelled: cancelWait() ended the wait. failure() then names
    // the lock and says why. The wait serves this thread's events, so that
    // one of them may cancel it.
    Result take(const Waiting& waiting = {});
    // The lock take() failed on, and the system's reason.
    QString failure() const { return m_failure; }
    // While held: replaces the marker with `marker`, keeping what it held
    // for Marker::Restore. False, with the path and why in *reason, when it
    // can not be written or what stands at its name may not be read: the
    // marker is then as before.
    bool writeMarker(const UpdateMarker& marker, QString* reason);
    // Ends the wait of take() under way on this thread; nothing otherwise.
    void cancelWait();
    bool isWaiting() const;
    bool isHeld() const;
    // Deals with the marker as told and removes the cache's lock file while
    // still locked, so that a waiting run finds its lock file gone and takes
    // a new one, then unlocks both. False when the unlock failed: the marker
    // then forces an update next time.
    bool release(Marker marker);

    QString markerPath() const { return m_markerPath; }
    QString lockFilePath() const { return m_lockFilePath; }
    // The folder whose lock every user's run on the game takes.

private:
    Result takeOwn(const Waiting& waiting);
    Result takeFolder(const Waiting& waiting);

    const Project& m_project;
    FileActions& m_files;
    const QString m_lockFilePath;
    const QString m_folderLockPath;
    const QString m_markerPath;
    std::unique_ptr<bvo::QtLockedFile> m_file;      // while held
    std::unique_ptr<bvo::DirectoryLock> m_folder;   // while held
    QString m_failure;
    bool m_markerWritten = false;
    bool m_markerWasThere = false;
    QByteArray m_markerBefore; // what the first writeMarker() replaced
};

} // namespace osmero
} // namespace bvo
