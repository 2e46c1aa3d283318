#include <vornik/FolderBounds.h>

#include <QFile>

namespace bvo {

namespace {

// Where the link recorded as `step` leads, cleaned.
QByteArray targetOf(const PathWalk::Step& step)
{
    if (step.target.startsWith('/'))
        return PathWalk::cleaned(step.target);
    return PathWalk::cleaned(step.path.left(step.path.lastIndexOf('/')) + '/' + step.target);
}

} // namespace

FolderBounds::FolderBounds(const QStringList& folders, PathWalk::LastName foldersLast)
{
    for (const QString& folder : folders) {
        const QByteArray resolved = PathWalk(QFile::encodeName(folder), LinkRule::any(), foldersLast).endPath();
        if (!resolved.isEmpty()) {
            m_given << folder;
            m_resolved << resolved;
        }
    }
}

int FolderBounds::indexOf(const QByteArray& resolved) const
{
    for (int i = 0; i < m_resolved.size(); ++i) {
        if (PathWalk::isAtOrBelow(resolved, m_resolved.at(i)))
            return i;
    }
    return -1;
}

QString FolderBounds::holder(const QByteArray& resolved) const
{
    const int index = indexOf(resolved);
    return index < 0 ? QString() : m_given.at(index);
}

QString FolderBounds::check(const QString& path, PathWalk::LastName last, Exit* exit) const
{
    const PathWalk walk(QFile::encodeName(path), LinkRule::any(), last);
    const QByteArray end = walk.endPath();
    if (end.isEmpty())
        return PathWalk::tooManyLinks(path);
    if (indexOf(end) >= 0)
        return QString();
    // The last link the walk met below a folder took it out: the walk never
    // came back in. A link at a folder's own place is no way out of it but
    // the folder itself, which the path does not reach.
    const PathWalk::Step* out = nullptr;
    int from = -1;
    for (const PathWalk::Step& step : walk.steps()) {
        const int inside = step.target.isEmpty() ? -1 : indexOf(step.path);
        if (inside >= 0 && step.path == m_resolved.at(inside))
            continue;
        if (inside >= 0) {
            out = &step;
            from = inside;
        }
    }
    if (out) {
        const QString link = QFile::decodeName(out->written);
        const QString target = QFile::decodeName(targetOf(*out));
        if (exit)
            *exit = {link, target};
        return PathWalk::leadsOutside(link, m_given.at(from), target);
    }
    return liesOutside(path, m_given);
}

QString FolderBounds::liesOutside(const QString& path, const QStringList& folders)
{
    if (folders.isEmpty())
        return QStringLiteral("\"%1\" lies outside every allowed directory (there is none)").arg(path);
    return QStringLiteral("\"%1\" lies outside \"%2\"").arg(path, folders.join(QStringLiteral("\", \"")));
}

QString FolderBounds::resolved(const QString& path, PathWalk::LastName last)
{
    return QFile::decodeName(PathWalk(QFile::encodeName(path), LinkRule::any(), last).endPath());
}

} // namespace bvo
