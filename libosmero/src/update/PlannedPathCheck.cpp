#include "update/PlannedPathCheck.h"

#include "local/UpdateUtils.h"
#include "local/WriteAccess.h"

#include <vornik/DiskName.h>
#include <vornik/Filesystem.h>
#include <vornik/FolderBounds.h>
#include <vornik/OpenedFolder.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

namespace {

// A folder replaced by a file is named with at most this many of the
// entries left in it.
constexpr int NamedEntries = 10;

QString parentPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

PlannedPathCheck::PlannedPathCheck(const QDir& projectDirectory, bool serviceWrites, const QSet<QString>& removedFirst)
    : m_projectDirectory(projectDirectory), m_serviceWrites(serviceWrites), m_removedFirst(removedFirst)
{
}

void PlannedPathCheck::check(const QString& pathOnDisk, Use use)
{
    QString reason;
    const QString path = update_utils::project_file_path(m_projectDirectory, pathOnDisk, &reason);
    if (path.isEmpty()) {
        refuse(pathOnDisk, reason, OsmeroError::InvalidRemoteData,
               {{QStringLiteral("rule"), QStringLiteral("name")}, {QStringLiteral("path"), pathOnDisk}});
        return;
    }
    const QString root = update_utils::project_file_root(m_projectDirectory, pathOnDisk);
    const QString directory = QFileInfo(path).path();
    // What stands at the path, from one status of the entry itself: a
    // plan looks at every file of the game.
    struct stat entry;
    const bool present = ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
    const bool link = present && S_ISLNK(entry.st_mode);
    const bvo::PathWalk::LastName last = use == Remove ? bvo::PathWalk::KeepLast : bvo::PathWalk::FollowLast;
    // Below a directory that stays in the project, only a link at the
    // entry's own place, when the use follows it, can still lead out.
    const bool followsLink = last == bvo::PathWalk::FollowLast && link;
    if (followsLink || !directoryLeadsOut(directory, root).isEmpty()) {
        // The whole path, for the reason the operation would give.
        bvo::FolderBounds::Exit exit;
        reason = bvo::FolderBounds({root}).check(path, last, &exit);
        if (!reason.isEmpty()) {
            QVariantMap what{{QStringLiteral("rule"), QStringLiteral("link")},
                             {QStringLiteral("path"), exit.link.isEmpty() ? path : exit.link}};
            if (!exit.target.isEmpty())
                what.insert(QStringLiteral("target"), exit.target);
            refuse(pathOnDisk, reason, OsmeroError::WriteError, what);
            return;
        }
    }
    const bool writes = use == Write || (use == Remove && present);
    if (!writes)
        return;
    const QString folder = use == Write ? writtenFrom(pathOnDisk, path) : directory;
    const QString inTheWay = use == Write ? fileInTheWay(folder) : QString();
    if (!inTheWay.isEmpty()) {
        reason = QStringLiteral("the file \"%1\", which is not the game's, stands where the new version has a "
                                "folder; move it out of the game folder, then update again")
                     .arg(inTheWay);
        refuse(pathOnDisk, reason, OsmeroError::WriteError,
               {{QStringLiteral("rule"), QStringLiteral("blocking")}, {QStringLiteral("path"), inTheWay}});
        return;
    }
    reason = notWritable(folder);
    if (!reason.isEmpty()) {
        refuse(pathOnDisk, reason, OsmeroError::WriteError, notWritableValue(folder, reason));
        return;
    }
    if (use != Write || !present || !S_ISDIR(entry.st_mode))
        return;
    const QStringList left = leftInFolder(pathOnDisk, path);
    if (left.isEmpty())
        return;
    QString named = QStringLiteral("\"") + left.mid(0, NamedEntries).join(QStringLiteral("\", \"")) + QLatin1Char('"');
    if (left.size() > NamedEntries)
        named += QStringLiteral(" and %1 more").arg(left.size() - NamedEntries);
    reason = QStringLiteral("a file of the game replaces the folder \"%1\", which holds what the update may not "
                            "remove: %2; move that out of the folder, then update again")
                 .arg(path, named);
    refuse(pathOnDisk, reason, OsmeroError::WriteError,
           {{QStringLiteral("rule"), QStringLiteral("occupied")},
            {QStringLiteral("path"), path},
            {QStringLiteral("left"), left}});
}

QString PlannedPathCheck::hint() const
{
    QStringList folders;
    for (const QVariant& value : m_refusedPaths) {
        const QVariantMap refusal = value.toMap();
        if (refusal.value(QStringLiteral("rule")).toString() != QLatin1String("access"))
            return QString();
        folders << refusal.value(QStringLiteral("path")).toString();
    }
    QString advice;
    return WriteAccess::closedByTheirMode(folders, &advice) ? advice : QString();
}

QString PlannedPathCheck::writtenFrom(const QString& pathOnDisk, const QString& path) const
{
    // The topmost file in the way: every folder below it is made anew.
    QString removed;
    for (QString folder = parentPath(pathOnDisk); !folder.isEmpty(); folder = parentPath(folder)) {
        if (m_removedFirst.contains(folder))
            removed = folder;
    }
    if (removed.isEmpty())
        return QFileInfo(path).path();
    // `path` ends with what follows `removed` in `pathOnDisk`.
    return QFileInfo(path.left(path.size() - (pathOnDisk.size() - removed.size()))).path();
}

QStringList PlannedPathCheck::leftInFolder(const QString& pathOnDisk, const QString& path) const
{
    QStringList left;
    collectLeft(pathOnDisk, path, left);
    return left;
}

void PlannedPathCheck::collectLeft(const QString& pathOnDisk, const QString& path, QStringList& left) const
{
    // By the names' bytes: a name that is no text is the player's as much
    // as any other, and stays in the folder all the same.
    const QByteArray folder = QFile::encodeName(path) + '/';
    bvo::Filesystem::explore(
        bvo::OpenedFolder::open(path).descriptor(),
        [&](const bvo::Filesystem::ExploredEntry& entry) {
            // A folder is no obstacle; only what it holds may be.
            if (S_ISDIR(entry.status.st_mode))
                return true;
            const QByteArray relative = entry.relativePath();
            if (!m_removedFirst.contains(pathOnDisk + QLatin1Char('/') + bvo::DiskName::text(relative)))
                left << bvo::DiskName::text(folder + relative);
            return true;
        },
        bvo::Filesystem::Recursive);
}

void PlannedPathCheck::refuse(const QString& pathOnDisk, const QString& reason, OsmeroError::UpdateErrorType type,
                              const QVariantMap& what)
{
    if (m_reasons.contains(reason))
        return;
    m_reasons.insert(reason);
    m_refusals << QStringLiteral("Refusing the file path \"%1\": %2").arg(pathOnDisk, reason);
    m_refusedPaths << what;
    if (m_errorType == OsmeroError::NoError)
        m_errorType = type;
}

QString PlannedPathCheck::directoryLeadsOut(const QString& directory, const QString& root)
{
    const QString key = root + QLatin1Char('\n') + directory;
    const auto found = m_directoryLinks.constFind(key);
    if (found != m_directoryLinks.cend())
        return *found;
    const QString reason = bvo::FolderBounds({root}).check(directory, bvo::PathWalk::FollowLast);
    m_directoryLinks.insert(key, reason);
    return reason;
}

QString PlannedPathCheck::fileInTheWay(const QString& directory)
{
    const auto found = m_filesInTheWay.constFind(directory);
    if (found != m_filesInTheWay.cend())
        return *found;
    // The nearest entry that exists, the folder itself or one above it:
    // anything but a folder there stops every folder below it being made.
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    struct stat entry;
    bool present = false;
    while (!(present = ::lstat(QFile::encodeName(path).constData(), &entry) == 0)
           && (errno == ENOENT || errno == ENOTDIR)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    // What can not be looked at is the write-access check's to name.
    bool folder = !present || S_ISDIR(entry.st_mode);
    // A link whose target can not be looked at (or that leads out) is the
    // link check's to name, not a file in the way.
    if (present && S_ISLNK(entry.st_mode)) {
        struct stat target;
        folder = ::stat(QFile::encodeName(path).constData(), &target) != 0 || S_ISDIR(target.st_mode);
    }
    const QString inTheWay = folder ? QString() : path;
    m_filesInTheWay.insert(directory, inTheWay);
    return inTheWay;
}

QString PlannedPathCheck::notWritable(const QString& directory)
{
    const auto found = m_directoryAccess.constFind(directory);
    if (found != m_directoryAccess.cend())
        return *found;
    QString reason;
    if (!m_serviceWrites) {
        if (WriteAccess::check(directory, &reason))
            reason.clear();
    } else if (!WriteAccess::readOnlyFileSystem(directory, &reason)) {
        // The service may write where we may not, but not below a file, nor
        // on a file system mounted read-only.
        QFileInfo existing(directory);
        while (!existing.exists() && !existing.isRoot())
            existing.setFile(existing.path());
        if (existing.exists() && !existing.isDir())
            reason = QStringLiteral("%1: %2").arg(existing.filePath(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
    m_directoryAccess.insert(directory, reason);
    return reason;
}

QVariantMap PlannedPathCheck::notWritableValue(const QString& directory, const QString& reason) const
{
    // The reason begins with the folder that refused: the directory or the
    // nearest of its parents that exists.
    QString folder = QDir::cleanPath(QDir(directory).absolutePath());
    while (!reason.startsWith(folder + QStringLiteral(": ")) && folder != QFileInfo(folder).path())
        folder = QFileInfo(folder).path();
    QVariantMap what{{QStringLiteral("rule"), QStringLiteral("access")}, {QStringLiteral("path"), directory},
                     {QStringLiteral("cause"), reason}};
    if (reason.startsWith(folder + QStringLiteral(": "))) {
        what.insert(QStringLiteral("path"), folder);
        what.insert(QStringLiteral("cause"), reason.mid(folder.size() + 2));
    }
    return what;
}

} // namespace osmero
} // namespace bvo
