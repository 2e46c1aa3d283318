#pragma once

#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/RunRights.h>

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

class QObject;

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class EngineRun;
class Environnement;
class NetworkAccessManager;
class Osmero;
class Project;
class RemoteProject;
class Repository;
class UpdateGroupManager;

// A copyable handle on the engine root, the only way engine parts reach it.
// A run's handle reaches that run's state too (remote project,
// repositories, update groups, delayed-file remover). It owns nothing and
// must not outlive the root, nor the run it was given by.
class OSMERO_EXPORT OsmeroApi
{
public:
    explicit OsmeroApi(Osmero* root, EngineRun* run = nullptr);
    virtual ~OsmeroApi();

    NetworkAccessManager* networkManager() const;
    Environnement* env() const;
    QSharedPointer<Project> project() const;
    // The host's decision of whose rights the run has (Osmero::runRights).
    RunRights runRights() const;
    // The run's; without a run, what the root shows the host.
    QSharedPointer<RemoteProject> remoteProject() const;
    // The run's, in the order they are tried; none without a run.
    QList<QSharedPointer<Repository>> repositories() const;
    // Records the engine's last error (see Osmero::setError).
    OsmeroError setError(OsmeroError::UpdateErrorType type, const QString& message,
                         const OsmeroError::Values& values = {}) const;
    bool hasError() const;
    void setProgress(double x, const QString& message);
    ElevatedOperationsManager* elevatedOperations();
    // The group manager of the run's update process; null before it starts
    // and without a run.
    QSharedPointer<UpdateGroupManager> updateGroups() const;
    // Moves an installed file out of the way until a later run clears it
    // (EngineRun::removeFileLater); false without a run. Callable from any
    // thread.
    bool removeFileLater(const QString& path, bool allowElevation) const;
    // The root as the object whose thread its calls are carried to.
    QObject* rootObject() const;
    // The run's result then asks the host for a restart.
    void restartAfterUpdate();
    // Declares a group on the current group manager; false when there is
    // none or the priority or the label is taken.
    bool addUpdateGroup(int priority, const QString& label);
    void addUpdateGroupComponent(int priority, const QString& component);
    // Whether the running update modifies this project path; only an
    // update's own handle knows of one.
    virtual bool isModified(const QString& path) const;

    // Carried to the root's thread, waiting there when called elsewhere.
    bool activateComponent(const QByteArray& component, bool activate);
    void addExtraNode(const QString& path);
    void removeExtraNode(const QString& path);
    // Sets a variable of the process environment. setenv is not
    // thread-safe, so every change is made on the root's thread.
    void setSystemEnv(const QByteArray& name, const QByteArray& value);

protected:
    Osmero* m_root; // not owned
    EngineRun* m_run; // not owned; null for the root's own handle
};

} // namespace osmero
} // namespace bvo
