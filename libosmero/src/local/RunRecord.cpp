#include "local/RunRecord.h"

#include "local/ProjectDirectory.h"

#include <bvo/osmero/Project.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace bvo {
namespace osmero {

RunRecord::RunRecord(const Project& project)
    : m_tree(ProjectDirectory::projectTreeFilePath(project)),
      m_markerPath(ProjectDirectory::updateInProgressFilePath(project)),
      m_marker(UpdateMarker::read(m_markerPath)),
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
        m_marker = UpdateMarker::read(m_markerPath);
    }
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

QByteArray RunRecord::stamp() const
{
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (const QString& path : {m_tree, m_markerPath, m_legacy.journalPath(), m_journal, m_runJournal}) {
        // A missing file and an empty one are the same: no record.
        QCryptographicHash own(QCryptographicHash::Md5);
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
            own.addData(&file);
        digest.addData(own.result());
    }
    return digest.result();
}

} // namespace osmero
} // namespace bvo
