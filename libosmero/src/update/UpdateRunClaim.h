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

// The claim an update process's runs lay on their game folder: the update
// lock, and the marker that tells whoever runs next what a run was
// bringing, so that a run cut short is resumed. Where taking the lock or
// writing the marker fails, the engine error says why. The process owns it
// for its lifetime; the lock is held from take() to release().
class UpdateRunClaim
{
public:
    // Neither is owned; both outlive the claim.
    UpdateRunClaim(const InternalUpdateApi& api, const Project& project);
    ~UpdateRunClaim();

    UpdateRunClaim(const UpdateRunClaim&) = delete;
    UpdateRunClaim& operator=(const UpdateRunClaim&) = delete;

    // Takes the lock, waiting while another updater holds it; false when
    // it could not, or cancelWait() ended the wait.
    bool take();
    // With the lock held: writes the marker of a run from `base` to
    // `target`; until keepMarker(), the release puts back the marker it
    // found. A folder that is not the one whose run wrote that marker first
    // takes a copy of that run's journal. False when either fails: the run
    // must stop before its first change, since it could not be resumed.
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
    // A folder that is not the one whose run wrote its marker (`home` is
    // the folder's identity) takes a copy of that run's journal in the
    // cache under a new run identity, set in *run; false, with *reason, when
    // the copy fails. *run stays empty where the marker's run is the
    // folder's own.
    bool takeOwnJournal(const QByteArray& home, QByteArray* run, QString* reason) const;

    const InternalUpdateApi& m_api;
    const Project& m_project;
    std::unique_ptr<UpdateLock> m_lock; // while a run holds the update lock
    UpdateLock::Marker m_markerFate = UpdateLock::Marker::Keep; // unless the run completes
};

} // namespace osmero
} // namespace bvo
