#pragma once

#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class Environnement;
class NetworkAccessManager;
class Osmero;
class Project;
class RemoteProject;
class UpdateGroupManager;

// A copyable handle on the engine root, the only way engine parts reach it.
// It owns nothing and must not outlive the root.
class OSMERO_EXPORT OsmeroApi
{
public:
    explicit OsmeroApi(Osmero* root);
    virtual ~OsmeroApi();

    NetworkAccessManager* networkManager() const;
    Environnement* env() const;
    QSharedPointer<Project> project() const;
    QSharedPointer<RemoteProject> remoteProject() const;
    // Records the engine's last error (see Osmero::setError).
    OsmeroError setError(OsmeroError::UpdateErrorType type, const QString& message,
                         const OsmeroError::Values& values = {}) const;
    bool hasError() const;
    void setProgress(double x, const QString& message);
    ElevatedOperationsManager* elevatedOperations();
    // The current update process's group manager; null before the first.
    QSharedPointer<UpdateGroupManager> updateGroups() const;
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
};

} // namespace osmero
} // namespace bvo
