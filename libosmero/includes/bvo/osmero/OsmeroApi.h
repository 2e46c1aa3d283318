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

    // Carried to the root's thread, waiting there when called elsewhere.
    bool activateComponent(const QByteArray& component, bool activate);
    void addExtraNode(const QString& path);
    void removeExtraNode(const QString& path);

protected:
    Osmero* m_root; // not owned
};

} // namespace osmero
} // namespace bvo
