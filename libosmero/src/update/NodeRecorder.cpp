#include "update/NodeRecorder.h"

#include <bvo/osmero/Project.h>

#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateUtils.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

NodeRecorder::NodeRecorder(QSharedPointer<Project> project) : m_project(std::move(project))
{
    openJournal();
}

NodeRecorder::~NodeRecorder() = default;

void NodeRecorder::openJournal()
{
    // Continues the journal on disk: an earlier run's records not yet in a
    // saved tree stay in front of this run's.
    m_journal.reset(new FastNodeInfoSaving(ProjectDirectory::projectCachedNodesFilePath(*m_project), false));
}

void NodeRecorder::updateNode(const ProjectNodeInfo& info)
{
    // After what workers noted before.
    applyNoted();
    record(info);
}

void NodeRecorder::removeNode(const QString& path)
{
    applyNoted();
    recordRemoval(path);
}

void NodeRecorder::record(const ProjectNodeInfo& info)
{
    if (info.path.isEmpty())
        return;
    // A file where a folder was is added.
    const ProjectNode* node = m_project->tree().find(info.path);
    m_modifications.insert(info.path, node && node->isFile() ? FileModified : FileAdded);
    update_utils::update_tree(info, m_project->tree());
    if (!m_journal->update(info))
        BV_LOG(4, QStringLiteral("Node cache not updated for %1").arg(info.path));
    m_project->invalidateDiskCache();
}

void NodeRecorder::recordRemoval(const QString& path)
{
    m_journal->remove(path);
    m_project->tree().remove(path);
    m_modifications.insert(path, FileRemoved);
}

void NodeRecorder::noteUpdate(const ProjectNodeInfo& info)
{
    QMutexLocker lock(&m_notedMutex);
    m_noted.append({info, QString()});
}

void NodeRecorder::noteRemoval(const QString& path)
{
    QMutexLocker lock(&m_notedMutex);
    m_noted.append({ProjectNodeInfo(), path});
}

void NodeRecorder::applyNoted()
{
    QVector<Noted> noted;
    {
        QMutexLocker lock(&m_notedMutex);
        noted.swap(m_noted);
    }
    for (const Noted& change : qAsConst(noted)) {
        if (change.removed.isEmpty())
            record(change.info);
        else
            recordRemoval(change.removed);
    }
}

bool NodeRecorder::saveProject(ElevatedOperationsManager* manager, QString* reason)
{
    applyNoted();
    const bool saved = m_project->save(manager, reason);
    // Never a record into the removed journal still open here.
    openJournal();
    return saved;
}

} // namespace osmero
} // namespace bvo
