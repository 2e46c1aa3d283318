#include "update/NodeRecorder.h"

#include <bvo/osmero/Project.h>

#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateUtils.h"

#include <vornik/Logger.h>


namespace bvo {
namespace osmero {

NodeRecorder::NodeRecorder(QSharedPointer<Project> project)
    : m_project(std::move(project)), m_earlier(LegacyRunFiles::of(*m_project))
{
}

NodeRecorder::~NodeRecorder() = default;

FastNodeInfoSaving* NodeRecorder::journal()
{
    if (m_journal)
        return m_journal.get();
    // Continues the journal on disk: an earlier run's records not yet in a
    // saved tree stay in front of this run's.
    m_journal.reset(new FastNodeInfoSaving(ProjectDirectory::projectCachedNodesFilePath(*m_project), false,
                                           &m_project->files(), m_project->rights().ownership()));
    m_journal->appendThrough(m_files);
    return m_journal.get();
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
    FastNodeInfoSaving* journal = this->journal();
    if (!journal || !journal->update(info))
        BV_LOG(4, QStringLiteral("Node cache not updated for %1").arg(info.path));
    m_project->invalidateDiskCache();
}

void NodeRecorder::recordRemoval(const QString& path)
{
    if (FastNodeInfoSaving* journal = this->journal())
        journal->remove(path);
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
    m_journal.reset();
    // What an earlier build left at the folder's path goes once the saved
    // project holds it, or at once when the folder's game did not take it
    // up: it belongs to no game on disk.
    if (saved) {
        if (m_earlier.belongsToFolder() || m_earlier.namesFolder())
            m_earlier.remove();
        m_earlier = LegacyRunFiles();
    }
    return saved;
}

} // namespace osmero
} // namespace bvo
