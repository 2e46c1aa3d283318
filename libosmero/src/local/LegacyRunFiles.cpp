#include "local/LegacyRunFiles.h"

#include "local/ProjectDirectory.h"
#include "local/UpdateMarker.h"

#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace bvo {
namespace osmero {

namespace {

const char MarkerName[] = "update_in_progress";
const char JournalName[] = "update_nodes_cache";

// The game folder as the later kind named it: its real path, or its
// absolute path while it does not exist.
QString folderPath(const Project& project)
{
    const QString absolute = project.projectDirectory().absolutePath();
    const QString real = QFileInfo(absolute).canonicalFilePath();
    return real.isEmpty() ? absolute : real;
}

QString existingFile(const QDir& directory, const char* name)
{
    const QString path = directory.absoluteFilePath(QString::fromLatin1(name));
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

LegacyRunFiles LegacyRunFiles::of(const Project& project)
{
    LegacyRunFiles found;
    const QString path = folderPath(project);
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex();
    const QDir own(ProjectDirectory::cacheFile(project, "folders") + QLatin1Char('/') + QString::fromLatin1(digest));
    found.m_marker = existingFile(own, MarkerName);
    found.m_journal = existingFile(own, JournalName);
    if (!found.isEmpty()) {
        found.m_directory = own.absolutePath();
        found.m_namesFolder = true;
    } else {
        const QDir cache = project.cacheDirectory();
        found.m_marker = existingFile(cache, MarkerName);
        found.m_journal = existingFile(cache, JournalName);
        if (found.isEmpty())
            return found;
    }
    if (!found.m_marker.isEmpty()) {
        const QString named = UpdateMarker::read(project, found.m_marker).folder();
        if (!named.isEmpty() && named != path)
            return LegacyRunFiles();
        found.m_namesFolder = found.m_namesFolder || !named.isEmpty();
    }
    // A game on disk that an earlier build was updating: a fresh install,
    // an empty folder or another install at the path holds none.
    const UpdateMarker marker = UpdateMarker::read(project, ProjectDirectory::updateInProgressFilePath(project));
    if (marker.exists())
        found.m_belongs = marker.takesEarlier();
    else
        found.m_belongs = project.savedState().testFlag(Project::NeedUpdate)
                          && !QFileInfo::exists(ProjectDirectory::projectCachedNodesFilePath(project));
    return found;
}

void LegacyRunFiles::remove() const
{
    for (const QString& file : {m_journal, m_marker}) {
        if (!file.isEmpty() && QFileInfo::exists(file) && !bvo::Filesystem::remove(file))
            BV_LOG(4, QStringLiteral("Can not remove ") + file);
    }
    if (m_directory.isEmpty())
        return;
    // With copies of the project files staged there and never moved in.
    if (QDir(m_directory).removeRecursively())
        QDir().rmdir(QFileInfo(m_directory).absolutePath());
}

} // namespace osmero
} // namespace bvo
