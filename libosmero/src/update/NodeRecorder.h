#pragma once

#include <bvo/osmero/ModifiedFiles.h>
#include <bvo/osmero/ProjectNodeInfo.h>

#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class FastNodeInfoSaving;
class Project;

// Records what a run installs and removes: in the project tree, in the node
// journal that keeps each change across a crash until the next save of the
// project, and in the modifications the run reports. Used on the thread
// that owns the project, but for the notes of workers.
class NodeRecorder
{
public:
    explicit NodeRecorder(QSharedPointer<Project> project);
    ~NodeRecorder();

    // An installed or changed file; a record without a path changes nothing.
    void updateNode(const ProjectNodeInfo& info);
    void removeNode(const QString& path);
    ModifiedFiles modifications() const { return m_modifications; }

    // The same changes from a worker, from any thread: kept in their order
    // until the owning thread applies them, as the operation that made them
    // ends, where a post each would wake that thread once a file.
    void noteUpdate(const ProjectNodeInfo& info);
    void noteRemoval(const QString& path);
    void applyNoted();

    // Saves the project. The tree file then holds what the journal held and
    // the journal is gone: later records go to a new one. On failure
    // *reason, when given, names the file and why.
    bool saveProject(ElevatedOperationsManager* manager, QString* reason = nullptr);

private:
    void openJournal();
    void record(const ProjectNodeInfo& info);
    void recordRemoval(const QString& path);

    // A noted change: a removal when `removed` is set.
    struct Noted {
        ProjectNodeInfo info;
        QString removed;
    };

    QSharedPointer<Project> m_project;
    std::unique_ptr<FastNodeInfoSaving> m_journal;
    ModifiedFiles m_modifications;
    QMutex m_notedMutex;
    QVector<Noted> m_noted;
};

} // namespace osmero
} // namespace bvo
