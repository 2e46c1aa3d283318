#pragma once

#include <bvo/osmero/Component.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/OsmeroGlobalNS.h>
#include <bvo/osmero/Progress.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/RunRights.h>
#include <bvo/osmero/UpdateResult.h>
#include <bvo/osmero/utils/Environnement.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QDir>
#include <QFlags>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class ElevatedOperationsManagerProvider;
class EngineRun;
class ErrorRecord;
class NetworkAccessManager;
class NetworkRequestsMonitoring;
class Project;
class ServiceAllowList;
class UpdateCenter;
class UpdateProcess;

// The engine's root: the one object the host creates, configures and
// drives. Engine parts reach it only through an OsmeroApi handle. It keeps
// the settings, the project with its directories, the update center and
// the last error; each check or update is a run of its own (EngineRun), one
// at a time, which loads and keeps what it needs of the update center.
class OSMERO_EXPORT Osmero : public QObject
{
    Q_OBJECT

public:
    enum Flag { AutoLoadRepositories = 0 };
    Q_DECLARE_FLAGS(Flags, Flag)

    explicit Osmero(QObject* parent = nullptr);
    ~Osmero() override;

    // What a load may change on disk.
    enum class LoadFor {
        Update, // makes what is missing: the folder, its system directory, this user's cache of the project
        Check,  // nothing: a check only looks, and the run that updates makes the cache
    };

    // Loads the project in `directory`; true when a valid project is now
    // loaded. The root keeps what was loaded either way.
    bool loadProject(const QString& name, const QDir& directory, LoadFor purpose = LoadFor::Update);
    // The host's decision of whose rights the run has and whose game it is,
    // made at its start, before the first load; every load checks the game
    // folder it opens against it. Without one, each load decides for its
    // folder with the process's own rights.
    void setRunRights(const RunRights& rights);
    RunRights runRights() const { return m_rights; }
    // The provider is not owned and is asked only on the first need.
    void setElevatedOperationsManagerProvider(ElevatedOperationsManagerProvider* provider);
    // Replaces the update center; `flags` has no effect.
    void setUpdateCenter(const QUrl& url, Flags flags = Flags());
    // Kept for the host's interface; repositories come from the update center.
    void addRepository(const QUrl& url);
    void set(const QString& key, const QVariant& value);

    OsmeroApi api() const;
    // The calling thread's HTTP client; every client reports to this root's
    // request monitor.
    NetworkAccessManager* networkManager() const;
    NetworkRequestsMonitoring* requestsMonitoring() const { return m_monitor; }
    Environnement* env() const;
    QSharedPointer<Project> project() const;
    // What the current run loaded of the update center, else what the last
    // run did, for the host to read; no run starts from it. Null once the
    // project or the update center changed.
    QSharedPointer<RemoteProject> remoteProject() const;

    OsmeroError lastError() const;
    bool hasError() const;
    // Logs `message` at level 5 and records it, with `values` added to the
    // ones attached earlier, as the last error, all under the record's lock.
    // The cause (CauseValue, with its NetworkErrorValue) is the first
    // failure's: the first non-empty one given, or the message of the
    // failure a later error replaces; later causes are dropped. So is what
    // to do (HintValue), given with or without a cause.
    // Returns a copy of the record as it stands after this call.
    OsmeroError setError(OsmeroError::UpdateErrorType type, const QString& message,
                         const OsmeroError::Values& values = {});
    void setProgress(double x, const QString& message);

    // The host's manager, or one of the root's own whose privileged calls
    // all fail; obtained on the first call and never null. The manager
    // learns the directories the service may act in: the project
    // directory, the project's cache directory, "BACKUP_DIRECTORY",
    // "OZ_ADDITIONAL_CACHES" and the entries beside the project.
    ElevatedOperationsManager* elevatedOperations();
    // The entries beside the project directory (children of its parent, by
    // name) that the service may act on too, in place of the earlier ones;
    // each update sets those its trees name.
    void setEntriesBesideProject(const QStringList& names);

    // The per-user cache directory of a project, made private to the user.
    QDir createCacheDirectory(const QString& name);

    // Saves the project's settings when a component changed, unless `save`
    // is false (a check, which changes nothing on disk).
    bool activateComponents(const QList<Component>& components, bool activate, bool save = true);

public slots:
    // One run each, ended by exactly one finished(). An update that goes
    // ahead returns here once its process has started; finished() follows.
    // A call that arrives while a run goes on (through one of its nested
    // event loops, or while its update runs) starts once that run has
    // ended.
    void update();
    void checkUpdate();
    // Emits stopped(); a running update ends with error 1 afterwards. A run
    // still on the stack ends with error 1 at its next step: every request
    // of the run is aborted on its thread and new ones fail until the next
    // run starts, a start of osmero-service ends, a running check script is
    // aborted, a wait for another run's lock ends. While the check
    // script runs, the root's thread serves all its events every 100 ms,
    // user input included: hosts keep the root off their GUI thread.
    void stop();
    bool activateComponent(const QByteArray& component, bool activate = true);
    void setSystemResourcesUsageConstraint(bvo::osmero::OsmeroGlobalNS::SystemResourcesUsage flags);

    // Argument types are spelled in full: queued deliveries look them up by
    // the names registered for them.
signals:
    void step(bvo::osmero::OsmeroGlobalNS::Step step);
    void progress(bvo::osmero::Progress progress);
    // The update waits for the lock `lock` that another run holds: another
    // run of this user on the project, whatever its folder, or a run of
    // anyone on the game folder.
    void waitingForAnotherRun(const QString& lock);
    // Right before the process runs, so the host can watch its own signals.
    void startingUpdate(bvo::osmero::UpdateProcess* process);
    void finished(bvo::osmero::UpdateResultPtr result);
    void componentsChanged(QList<bvo::osmero::Component> components);
    void stopped();

private:
    friend class EngineRun;
    // The per-user cache directory of a project as it is: made by nothing,
    // the root's error set when something unsafe stands there.
    QDir existingCacheDirectory(const QString& name);

    void startRun(bool checkOnly);
    void onRunFinished(const bvo::osmero::UpdateResultPtr& result);
    void clearError();
    ElevatedOperationsManager* findElevatedOperations();

    Flags m_flags;
    NetworkRequestsMonitoring* m_monitor; // QObject child
    mutable Environnement m_env;
    QSharedPointer<UpdateCenter> m_updateCenter;
    QSharedPointer<Project> m_project;
    QSharedPointer<RemoteProject> m_lastRemote; // the last run's, for the host
    const std::unique_ptr<ErrorRecord> m_lastError;
    QMutex m_elevationMutex;
    ElevatedOperationsManager* m_elevatedOperations = nullptr; // the host's or m_ownElevatedOperations
    QScopedPointer<ElevatedOperationsManager> m_ownElevatedOperations;
    ElevatedOperationsManagerProvider* m_elevationProvider = nullptr; // not owned
    const std::unique_ptr<ServiceAllowList> m_serviceAllowList;
    RunRights m_rights;
    EngineRun* m_run = nullptr; // QObject child, until it ends
    QList<bool> m_deferredRuns; // checkOnly of each call that came during a run
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::osmero::Osmero::Flags)
