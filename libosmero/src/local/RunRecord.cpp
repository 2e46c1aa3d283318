#include "local/RunRecord.h"

#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"
#include "local/ProjectFileReader.h"
#include "local/UpdateUtils.h"

#include <bvo/osmero/Project.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

RunRecord::RunRecord(const Project& project)
    : m_project(project),
      m_tree(ProjectDirectory::projectTreeFilePath(project)),
      m_markerPath(ProjectDirectory::updateInProgressFilePath(project)),
      m_marker(readMarker(m_markerPath)),
      m_journal(ProjectDirectory::projectCachedNodesFilePath(project)),
      m_runJournal(ProjectDirectory::runCachedNodesFilePath(project, m_marker.run())),
      m_legacy(LegacyRunFiles::of(project))
{
    // What belongs to no game on disk is no record of this one.
    if (!m_legacy.belongsToFolder())
        m_legacy = LegacyRunFiles();
    // Until the folder's own marker says that a run took it up.
    if (!m_legacy.isEmpty() && !m_marker.exists()) {
        m_markerPath = m_legacy.markerPath();
        m_marker = readMarker(m_markerPath);
    }
    // A journal is replayed later by its reader, which never follows a
    // link at its name (the run goes on without it): any other that may
    // not be read is found now.
    for (const QString& path : {m_legacy.journalPath(), m_journal, m_runJournal}) {
        QByteArray content;
        ProjectFileReader reader(project, ProjectFileReader::Record);
        struct stat found;
        if (m_refusal.isEmpty() && !path.isEmpty() && !reader.read(path, &content) && !reader.missing()
            && !(project.files().status(path, &found) && S_ISLNK(found.st_mode)))
            m_refusal = reader.refusal();
    }
}

UpdateMarker RunRecord::readMarker(const QString& path)
{
    QByteArray content;
    ProjectFileReader reader(m_project, ProjectFileReader::Record);
    if (path.isEmpty() || reader.read(path, &content))
        return path.isEmpty() ? UpdateMarker() : UpdateMarker::fromContent(content);
    if (!reader.missing() && m_refusal.isEmpty())
        m_refusal = reader.refusal();
    return UpdateMarker();
}

QStringList RunRecord::journals() const
{
    QStringList journals;
    for (const QString& path : {m_legacy.journalPath(), m_journal, m_runJournal}) {
        if (!path.isEmpty() && QFileInfo(path).isFile())
            journals << path;
    }
    return journals;
}

void RunRecord::replayOver(ProjectTree& tree) const
{
    for (const QString& path : journals()) {
        // The journal in the game is read through the game folder opened.
        FastNodeInfoSaving journal(path, false, path == m_journal ? &m_project.files() : nullptr);
        for (const ProjectNodeInfo& info : journal.nodes()) {
            if (!info.path.isEmpty())
                update_utils::update_tree(info, tree);
        }
    }
}

QByteArray RunRecord::stamp() const
{
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (const QString& path : {m_tree, m_markerPath, m_legacy.journalPath(), m_journal, m_runJournal}) {
        // A missing file and an empty one are the same: no record. One
        // that may not be read is its refusal, never waited on.
        QCryptographicHash own(QCryptographicHash::Md5);
        QByteArray content;
        ProjectFileReader reader(m_project, ProjectFileReader::Record);
        if (!path.isEmpty() && reader.read(path, &content))
            own.addData(content);
        else if (!path.isEmpty() && !reader.missing())
            own.addData(reader.refusal().toUtf8());
        digest.addData(own.result());
    }
    return digest.result();
}

} // namespace osmero
} // namespace bvo
