#pragma once

#include <vornik/SymlinkGate.h>
#include <vornik/VornikExport.h>

#include <QMutex>
#include <QString>

#include <sys/types.h>

namespace bvo {

// SymlinkGate::check against one directory, made cheap for the many paths
// of one run: the directory is identified once (its device and inode, the
// first time it exists), and a path below it that has no symbolic link on
// its way is accepted after one stat of the directory and one lstat per
// name below it. Any link, any name the walk does not expect, or a
// directory that is no longer the one identified goes through the full
// SymlinkGate::check. Nothing below the directory is remembered: every
// name is looked at again on every check, so a link made during the run,
// by anyone, is seen at the next check.
class VORNIK_EXPORT SymlinkGateRoot
{
public:
    // `directory`: absolute and clean, as QDir::absolutePath() gives it.
    explicit SymlinkGateRoot(const QString& directory);
    SymlinkGateRoot(const SymlinkGateRoot&) = delete;
    SymlinkGateRoot& operator=(const SymlinkGateRoot&) = delete;

    QString directory() const { return m_directory; }

    // SymlinkGate::check(path, {directory()}, last). Thread-safe.
    QString check(const QString& path, SymlinkGate::LastName last) const;

private:
    // True when the walk shows the path confined without a link on its way;
    // false when it can not tell.
    bool confinedWithoutLinks(const QString& path, SymlinkGate::LastName last) const;
    bool identify(dev_t* device, ino_t* inode) const;

    const QString m_directory;
    mutable QMutex m_mutex;
    mutable bool m_identified = false;
    mutable dev_t m_device = 0;
    mutable ino_t m_inode = 0;
};

} // namespace bvo
