#pragma once

#include <bvo/osmero/ModifiedFiles.h>
#include <bvo/osmero/ProjectNodeInfo.h>

#include "local/LegacyRunFiles.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class FastNodeInfoSaving;
class FileActions;
class Project;

// Records what a run installs and removes: in the project tree, in the node
// journal that keeps each change across a crash until the next save of the
// project, and in the modifications the run reports. Used on the thread
// that owns the project, but for the notes of workers.
//
// The journal lies beside the run's marker in the game's system directory,
// so that it goes with the folder, a copy of the folder has its own, and
// whoever runs next reads it; a run that writes the game through the
// service has the service add to it where this process may not. What an
// earlier build left for the folder, read with the project, goes once a
// save holds it.
class NodeRecorder
{
public:
    explicit NodeRecorder(QSharedPointer<Project> project);
    ~NodeRecorder();

    // The game's file actions (not owned), through which the journal is
    // added to; without them this process adds to it itself.
    void setFiles(FileActions* files) { m_files = files; }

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

    // Saves the project. The tree file then holds what the journals held and
    // they are gone: later records go to a new one. On failure
    // *reason, when given, names the file and why.
    bool saveProject(ElevatedOperationsManager* manager, QString* reason = nullptr);

private:
    // The journal, opened at its first record after each save; null where
    // none can be kept.
    FastNodeInfoSaving* journal();
    void record(const ProjectNodeInfo& info);
    void recordRemoval(const QString& path);

    // A noted change: a removal when `removed` is set.
    struct Noted {
        ProjectNodeInfo info;
        QString removed;
    };

    QSharedPointer<Project> m_project;
    FileActions* m_files = nullptr;
    LegacyRunFiles m_earlier;
    std::unique_ptr<FastNodeInfoSaving> m_journal; // null until a record needs it
    ModifiedFiles m_modifications;
    QMutex m_notedMutex;
    QVector<Noted> m_noted;
};

} // namespace osmero
} // namespace bvo
