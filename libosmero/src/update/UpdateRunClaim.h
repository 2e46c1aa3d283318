#pragma once

#include <vornik/VersionNumber.h>

#include "update/UpdateLock.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace bvo {
namespace osmero {

class InternalUpdateApi;
class Project;

// The claim an update process's runs lay on their game folder: the locks,
// and the marker that tells whoever runs next what a run was bringing, so
// that a run cut short is resumed. Where taking the locks or writing the
// marker fails, the engine error says why. The process owns it for its
// lifetime; the locks are held from take() to release().
class UpdateRunClaim
{
public:
    // Neither is owned; both outlive the claim.
    UpdateRunClaim(const InternalUpdateApi& api, const Project& project);
    ~UpdateRunClaim();

    UpdateRunClaim(const UpdateRunClaim&) = delete;
    UpdateRunClaim& operator=(const UpdateRunClaim&) = delete;

    // Takes the locks, waiting while another run holds one (`waiting` is
    // told which, as the wait begins); false when it could not, or
    // cancelWait() ended the wait.
    bool take(const UpdateLock::Waiting& waiting = {});
    // With the locks held: writes the marker of a run from `base` to
    // `target`; until keepMarker(), the release puts back the marker it
    // found. A run that resumes one whose journal an earlier build kept in
    // this user's cache first adds a copy of its records to the game's
    // journal. False when either fails: the run must stop before its first
    // change, since it could not be resumed.
    bool writeMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target);
    // A first pass went through: the marker stays unless the run completes.
    void keepMarker() { m_markerFate = UpdateLock::Marker::Keep; }
    // Removes the lock file and unlocks; `allDone` removes the marker.
    // True when nothing was held; false when the unlock failed.
    bool release(bool allDone);
    // Ends the wait of take(); nothing once the lock is held.
    void cancelWait();
    bool isWaiting() const { return m_lock && m_lock->isWaiting(); }

private:
    // Adds to the game's journal what the run its marker names recorded in
    // this user's cache; false, with *reason, when that fails.
    bool takeCachedJournal(QString* reason) const;

    const InternalUpdateApi& m_api;
    const Project& m_project;
    std::unique_ptr<UpdateLock> m_lock; // while a run holds the update lock
    UpdateLock::Marker m_markerFate = UpdateLock::Marker::Keep; // unless the run completes
    bool m_journalTaken = false; // once, before this process's first marker
};

} // namespace osmero
} // namespace bvo
