/*
 * Copies the project's folder to a backup directory, replacing an earlier backup there.
 * doExecute() resolves both paths, lets refusal() turn down unsuitable targets, and only then
 * removes the old copy, writes the marker and copies the project. The marker file is what a later
 * run uses to tell a directory it may replace from one with foreign files in it. A target that is
 * the project's own folder counts as success without any copying.
 */
#include "update/BackupProjectOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>

#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

namespace {

// The absolute path with every symbolic link of its existing part
// resolved, so that two spellings of one place compare equal.
QString resolved(const QString& path)
{
    // canonicalFilePath() gives an empty string for a path that does not exist, so missing names
    // are cut off first and put back afterwards. With /link pointing to /data and no folder a in
    // it, /link/a/b leaves rest as a, b and existing as /link, which gives /data/a/b.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    QString result = QFileInfo(existing).canonicalFilePath();
    for (const QString& name : rest)
        result = result / name;
    return QDir::cleanPath(result);
}

bool isBelow(const QString& path, const QString& directory)
{
    // The added slash keeps /games/foo2 from counting as below /games/foo. The root already ends
    // in a slash, so it is handled apart. A path is not below itself.
    return directory == QLatin1String("/") ? path != directory : path.startsWith(directory + QLatin1Char('/'));
}

} // namespace

BackupProjectOperation::BackupProjectOperation(InternalUpdateApi* api, const QString& directory)
    : UpdateOperation(api, Backup)
    , m_directory(directory)
{
}

QString BackupProjectOperation::markerName()
{
    return QStringLiteral(".osmero_backup");
}

QString BackupProjectOperation::toString() const
{
    return QStringLiteral("Backup project in directory %1").arg(m_directory);
}

// Expects both paths resolved and different, as doExecute() ensures. An empty result means the
// directory may be used.
QString BackupProjectOperation::refusal(const QString& project, const QString& backup) const
{
    if (isBelow(backup, project))
        return QStringLiteral("the directory lies inside the project");
    if (isBelow(project, backup))
        return QStringLiteral("the directory holds the project");
    // The directory as it was given, not the resolved path, in which a link would no longer show.
    const QFileInfo info(m_directory);
    // Tested before exists(), which follows links and would report a dangling one as nothing
    // there.
    if (info.isSymLink())
        return QStringLiteral("the directory is a symbolic link");
    if (!info.exists())
        return QString();
    if (!info.isDir())
        return QStringLiteral("something else than a directory is in the way");
    // An empty directory is accepted without a marker. Hidden and System make dot files, FIFOs and
    // broken links count as content too.
    if (!QFileInfo(m_directory / markerName()).isFile()
        && !QDir(m_directory).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QStringLiteral("the directory holds files that no back-up made");
    return QString();
}

bool BackupProjectOperation::doExecute()
{
    const QSharedPointer<Project> project = api()->project();
    if (!project)
        return false;
    const QString projectPath = project->projectDirectory().absolutePath();
    // A relative path would depend on the process's working directory.
    if (!QDir::isAbsolutePath(m_directory)) {
        BV_LOG(5, QStringLiteral("Backup failed: %1 is not an absolute path").arg(m_directory));
        return false;
    }
    const QString backup = resolved(m_directory);
    if (backup == resolved(projectPath)) {
        BV_LOG(3, QStringLiteral("Already backed up"));
        return true;
    }
    const QString refused = refusal(resolved(projectPath), backup);
    if (!refused.isEmpty()) {
        BV_LOG(5, QStringLiteral("Backup failed: %1 (%2)").arg(refused, m_directory));
        return false;
    }

    // The marker goes in first: a copy that stops half way is still known
    // as ours, and the next back-up may replace it.
    const QString marker = backup / markerName();
    // Tells whether an earlier backup stands here, so it is read before this run writes its own
    // marker.
    const bool ours = QFileInfo(marker).isFile();
    const QByteArray markerContent = projectPath.toUtf8() + '\n';
    FileActions& files = api()->files();
    // Failing to remove the old copy does not end the run: the new copy is then made over what is
    // left.
    if (ours && !files.remove(backup, true))
        BV_LOG(4, QStringLiteral("Previous backup dir not removed"));
    // Each step runs only if the one before succeeded; mkpath() brings back the directory just
    // removed.
    const bool copied = files.mkpath(backup) && files.write(marker, markerContent) && files.copy(projectPath, backup);
    if (copied)
        files.hideCopy(backup);
    if (!copied) {
        BV_LOG(5, QStringLiteral("Backup failed"));
        // What stood in the way, named: a FIFO in the game is never waited on.
        const QString refusal = files.lastRefusal();
        // With no reason recorded the operation still fails, but sets no error of its own.
        if (!refusal.isEmpty())
            api()->setError(OsmeroError::WriteError, QStringLiteral("Can not back up %1: %2").arg(projectPath, refusal),
                            {{OsmeroError::CauseValue, refusal}});
        return false;
    }
    return true;
}

} // namespace osmero
} // namespace bvo
