#include <vornik/SymlinkGate.h>

#include <vornik/PathWalk.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

QStringList namesOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString absolute(const QString& path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

bool isLink(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The index of the root that holds `path` (both resolved), or -1.
int rootOf(const QString& path, const QStringList& roots)
{
    for (int i = 0; i < roots.size(); ++i) {
        const QString& root = roots.at(i);
        if (path == root || root == QLatin1String("/") || path.startsWith(root + QLatin1Char('/')))
            return i;
    }
    return -1;
}

QString tooManyLinks(const QString& path)
{
    return QStringLiteral("too many symbolic links on the way to \"%1\"").arg(path);
}

} // namespace

QString SymlinkGate::resolve(const QString& path, LastName last)
{
    // "link/" names the link's target, whatever the caller does with it.
    if (path.endsWith(QLatin1Char('/')))
        last = FollowLast;
    PathWalk walk(QFile::encodeName(absolute(path)), LinkRule::any(),
                  last == KeepLast ? PathWalk::KeepLast : PathWalk::FollowLast);
    switch (walk.stop()) {
    case PathWalk::Reached:
        return QFile::decodeName(walk.stoppedAt());
    case PathWalk::Missing:
        break;
    case PathWalk::NotAFolder:
        // What does not stand is taken as written, below what does.
        return QFile::decodeName(PathWalk::cleaned(walk.stoppedAt() + '/' + walk.missing().join('/')));
    default:
        // A loop, or a link that can not be read.
        if (walk.missing().isEmpty())
            return QString();
        break;
    }
    return QFile::decodeName(PathWalk::cleaned(walk.folderPath() + '/' + walk.missing().join('/')));
}

QString SymlinkGate::check(const QString& path, const QStringList& directories, LastName last,
                           LastName directoriesLast, Exit* exit)
{
    // A path that changes while it is looked at may seem outside without a
    // link to name: looked at again, a few times, before saying so.
    QString reason;
    for (int attempt = 0; attempt < 4; ++attempt) {
        reason = checkOnce(path, directories, last, directoriesLast, exit);
        if (reason.isEmpty() || reason.startsWith(QLatin1String("the symbolic link \"")))
            break;
    }
    return reason;
}

QString SymlinkGate::checkOnce(const QString& path, const QStringList& directories, LastName last,
                               LastName directoriesLast, Exit* exit)
{
    QStringList roots;
    QStringList given;
    for (const QString& directory : directories) {
        const QString root = resolve(directory, directoriesLast);
        if (!root.isEmpty()) {
            roots << root;
            given << directory;
        }
    }
    const QString resolved = resolve(path, last);
    if (resolved.isEmpty())
        return tooManyLinks(path);
    if (rootOf(resolved, roots) >= 0)
        return QString();

    // Find the link that leads out: the first name of the path, as written,
    // whose resolution leaves the root the path was in so far.
    const QStringList names = namesOf(absolute(path));
    QString prefix;
    int inside = -1;
    for (int i = 0; i < names.size(); ++i) {
        prefix += QLatin1Char('/') + names.at(i);
        const QString here = resolve(prefix, i == names.size() - 1 ? last : FollowLast);
        if (here.isEmpty())
            return tooManyLinks(path);
        const int root = rootOf(here, roots);
        if (root >= 0) {
            inside = root;
            continue;
        }
        if (inside >= 0 && isLink(prefix)) {
            if (exit)
                *exit = {prefix, here};
            return QStringLiteral("the symbolic link \"%1\" leads outside \"%2\" (to \"%3\")")
                .arg(prefix, given.at(inside), here);
        }
        if (inside >= 0)
            break;
    }
    if (given.isEmpty())
        return QStringLiteral("\"%1\" lies outside every allowed directory (there is none)").arg(path);
    return QStringLiteral("\"%1\" lies outside \"%2\"").arg(path, given.join(QStringLiteral("\", \"")));
}

} // namespace bvo
