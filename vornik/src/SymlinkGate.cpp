/*
 * Resolves a path, or checks that it stays within given directories, by making it absolute and
 * handing it to FolderBounds with the last-name choice translated for PathWalk.
 */
#include <vornik/SymlinkGate.h>

#include <vornik/FolderBounds.h>

#include <QDir>

namespace bvo {

namespace {

QString absolute(const QString& path)
{
    // Only prefixed, never cleaned: removing "link/.." as text could name another folder than the
    // one the system reaches.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

PathWalk::LastName walked(SymlinkGate::LastName last)
{
    return last == SymlinkGate::KeepLast ? PathWalk::KeepLast : PathWalk::FollowLast;
}

} // namespace

QString SymlinkGate::resolve(const QString& path, LastName last)
{
    return FolderBounds::resolved(absolute(path), walked(last));
}

QString SymlinkGate::check(const QString& path, const QStringList& directories, LastName last,
                           LastName directoriesLast, Exit* exit)
{
    FolderBounds::Exit out;
    const QString reason = FolderBounds(directories, walked(directoriesLast)).check(absolute(path), walked(last), &out);
    if (exit)
        *exit = {out.link, out.target};
    return reason;
}

} // namespace bvo
