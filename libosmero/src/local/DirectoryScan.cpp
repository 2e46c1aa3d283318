#include "local/DirectoryScan.h"

#include "local/UpdateUtils.h"

#include <vornik/ConfinedDirectory.h>
#include <vornik/DiskName.h>
#include <vornik/EscapedText.h>
#include <vornik/LinkRule.h>
#include <vornik/Logger.h>
#include <vornik/PathWalk.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// What the scan records under `key` of an entry with `status`, which is
// not a link; `flags` of faccessat for `name` in `folder`, which reach it.
ProjectNodeInfoLight recordOf(const QString& key, const struct stat& status, int folder, const QByteArray& name,
                              int flags)
{
    ProjectNodeInfoLight record;
    record.path = key;
    record.type = S_ISDIR(status.st_mode) ? 2 : 1;
    record.size = quint64(status.st_size);
    record.modificationDate = Filesystem::modificationTime(status);
    if (::faccessat(folder, name.constData(), X_OK, flags) == 0)
        record.flags |= _ProjectNodeBase::FileIsExecutable;
    if (key.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
        record.flags |= _ProjectNodeBase::FileIsHidden;
    return record;
}

} // namespace

DirectoryScan::DirectoryScan(const QStringList& patterns, const QSet<QString>& deepFolders)
    : m_deepFolders(deepFolders)
{
    for (const QString& pattern : patterns)
        m_expressions << QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard);
}

QHash<QString, ProjectNodeInfoLight> DirectoryScan::run(const bvo::ConfinedDirectory& directory)
{
    QString resolved;
    ConfinedDirectory::Identity identity;
    m_found.clear();
    m_shown = QFile::encodeName(directory.path());
    m_top = directory.open(directory.path(), PathWalk::FindOnly);
    if (!m_top.isValid() || !directory.opened(&resolved, &identity))
        return m_found;
    m_resolved = QFile::encodeName(resolved);
    m_pending = {{QByteArray(), m_resolved, identity.device, identity.inode, 0, {}}};
    while (!m_pending.isEmpty())
        explore(m_pending.takeLast());
    m_top = Descriptor();
    return m_found;
}

void DirectoryScan::explore(const Walk& walk)
{
    Descriptor folder;
    if (!walk.prefix.isEmpty()) {
        // Reached again from the top: only the folder its link led to when
        // it was looked at is walked.
        PathWalk to = walkTo(walk.prefix);
        folder = to.takeEntry();
        struct stat status;
        if (!folder.isValid() || ::fstat(folder.get(), &status) != 0 || status.st_dev != walk.device
            || status.st_ino != walk.inode)
            return;
    }
    // Whether the folder just reported was left out, so not entered.
    bool leftOut = false;
    Filesystem::explore(
        folder.isValid() ? folder.get() : m_top.get(),
        [&](const Filesystem::ExploredEntry& entry) {
            const QByteArray relative = joined(walk.prefix, entry.relativePath());
            leftOut = S_ISDIR(entry.status.st_mode) && isTooDeep(relative, walk.depth + entry.depth);
            if (leftOut)
                leaveOut(relative);
            else
                add(walk, relative, entry);
            return true;
        },
        Filesystem::Recursive, [&](const Filesystem::ExploredEntry&) { return !leftOut; });
}

PathWalk DirectoryScan::walkTo(const QByteArray& relative) const
{
    return PathWalk(m_top.get(), m_resolved, relative, LinkRule::inside(), PathWalk::FollowLast);
}

bool DirectoryScan::isTooDeep(const QByteArray& relative, int depth) const
{
    return depth > update_utils::ScannedFolderDepth && !m_deepFolders.contains(DiskName::text(relative));
}

void DirectoryScan::leaveOut(const QByteArray& relative) const
{
    BV_LOG(4, QStringLiteral("Leaving out the folder %1: it lies more than %2 folders deep in %3, where the "
                             "game has nothing")
                  .arg(EscapedText::of(DiskName::text(m_shown + '/' + relative)))
                  .arg(update_utils::ScannedFolderDepth)
                  .arg(EscapedText::of(DiskName::text(m_shown))));
}

void DirectoryScan::add(const Walk& walk, const QByteArray& relative, const Filesystem::ExploredEntry& entry)
{
    // A name that is no text is kept under its escaped text, which no path
    // of a tree takes.
    const QString key = DiskName::text(relative);
    for (const QRegExp& e : qAsConst(m_expressions)) {
        if (e.exactMatch(key))
            return;
    }
    if (S_ISLNK(entry.status.st_mode))
        follow(walk, key, relative, entry);
    else
        m_found.insert(key, recordOf(key, entry.status, entry.folder, entry.name, AT_SYMLINK_NOFOLLOW));
}

void DirectoryScan::follow(const Walk& walk, const QString& key, const QByteArray& relative,
                           const Filesystem::ExploredEntry& link)
{
    // The link is what it leads to as the update operations reach it: a
    // link that leads out, or to nothing, is nothing.
    PathWalk to = walkTo(relative);
    const Descriptor reached = to.takeEntry();
    struct stat status;
    if (!reached.isValid() || ::fstat(reached.get(), &status) != 0)
        return;
    // A link to a folder stands for a folder as deep as the link.
    const int depth = walk.depth + link.depth;
    const bool folder = S_ISDIR(status.st_mode);
    if (folder && isTooDeep(relative, depth)) {
        leaveOut(relative);
        return;
    }
    m_found.insert(key, recordOf(key, status, reached.get(), QByteArray(), AT_EMPTY_PATH));
    if (!folder)
        return;
    // A folder entered a second time on the way down goes round in
    // circles: one that holds the link, or one already entered through
    // another link.
    const QByteArray target = to.stoppedAt();
    const QByteArray holder = link.relativeDirectory.isEmpty() ? walk.resolved
                                                               : PathWalk::cleaned(walk.resolved + '/' + link.relativeDirectory);
    if (bvo::PathWalk::isAtOrBelow(holder, target) || walk.entered.contains(target))
        return;
    m_pending.append({relative, target, status.st_dev, status.st_ino, depth, walk.entered + QVector<QByteArray>{target}});
}

} // namespace osmero
} // namespace bvo
