#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QString>

namespace bvo {
namespace osmero {

// A named lock that one process at a time can hold: a POSIX record lock on
// a lock file in the temporary directory. A relative name is resolved in a
// directory private to the user ("osmero-locks-<uid>" in the temporary
// directory, mode 0700), so that no other user can hold or replace the file;
// the file itself is created with mode 0600 and never through a symbolic
// link. Record locks belong to the process: a second lock from the same
// process succeeds again.
class OSMERO_EXPORT ApplicationLock
{
public:
    explicit ApplicationLock(const QString& name);
    ~ApplicationLock();
    ApplicationLock(const ApplicationLock&) = delete;
    ApplicationLock& operator=(const ApplicationLock&) = delete;

    // Takes the lock without waiting; true when this process now holds it.
    bool lock();
    // Releases the lock and closes the file; false when nothing was held open
    // or the release failed.
    bool unlock();

private:
    QString m_name;
    int m_descriptor = -1;
};

} // namespace osmero
} // namespace bvo
