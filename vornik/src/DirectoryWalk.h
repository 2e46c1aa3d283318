#pragma once

#include <vornik/Filesystem.h>

#include <QByteArray>
#include <QString>

namespace bvo {

// One walk of Filesystem::explore. Each directory is listed, looked at and
// entered through its own descriptor, so that names stay the bytes the
// disk holds: none is dropped or turned into another on the way, and a
// directory renamed meanwhile is not entered through its old path.
class DirectoryWalk
{
public:
    // `callback` is not copied: it must outlive the walk.
    DirectoryWalk(const Filesystem::ExploreCallback& callback, bool recursive);

    // False when `directory` cannot be opened as a directory or the
    // callback ended the walk.
    bool run(const QString& directory);

private:
    // The entries of the directory open on `folder`; false when the
    // callback ended the walk.
    bool walk(int folder, const QByteArray& relativeDirectory);

    const Filesystem::ExploreCallback& m_callback;
    const bool m_recursive;
    QByteArray m_root;
};

} // namespace bvo
