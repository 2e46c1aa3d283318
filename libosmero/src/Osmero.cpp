/*
 * Gives the host one root object for a local project, its update center, the settings and the
 * error record, and turns update and check requests into runs, one at a time. startRun() creates a
 * run, passes its signals on and starts it; a request that comes meanwhile waits in a list until
 * onRunFinished() posts it to the event loop. stop() first cuts off what the run waits for, then
 * stops the run itself. Threads share the error record and the elevated operations manager, each
 * behind its own lock.
 */
#include <bvo/osmero/Osmero.h>

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/UpdateCenter.h>

#include "EngineRun.h"
#include "ErrorRecord.h"
#include "ServiceAllowList.h"
#include "local/UserCacheDirectory.h"
#include "local/serialization/ProjectLoader.h"
#include "update/UpdateProcess.h"
#include "utils/OwnerThread.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/MetaTypes.h>
#include <vornik/PathGate.h>

#include <QFileInfo>
#include <QMetaObject>
#include <QMetaType>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <utility>

namespace bvo {
namespace osmero {

Osmero::Osmero(QObject* parent)
    : QObject(parent),
      m_monitor(new NetworkRequestsMonitoring(this)),
      m_lastError(new ErrorRecord),
      m_serviceAllowList(new ServiceAllowList)
{
    // A queued signal copies its arguments, which Qt can do only for types it knows at run time.
    bvo::bv_register_meta_type<Component>("bvo::osmero::Component");
    bvo::bv_register_meta_type<QList<Component>>("QList<bvo::osmero::Component>");
    bvo::bv_register_meta_type<OsmeroGlobalNS::Step>("bvo::osmero::Step");
    bvo::bv_register_meta_type<OsmeroGlobalNS::SystemResourcesUsage>("bvo::osmero::SystemResourcesUsage");
    bvo::bv_register_meta_type<Progress>("bvo::osmero::Progress");
    bvo::bv_register_meta_type<UpdateResult>("bvo::osmero::UpdateResult");
    bvo::bv_register_meta_type<UpdateResultPtr>("bvo::osmero::UpdateResultPtr");
}

Osmero::~Osmero()
{
    // Runs go first, each with its update process: one that has not ended
    // ends with error 1 (finished() still goes out), and its process waits
    // for its workers, which may still use the run's state.
    m_deferredRuns.clear();
    // The list is a copy, so a run may leave children() while it is deleted. With the deferred
    // requests cleared first, onRunFinished() has none to post when a run ends here.
    const QList<EngineRun*> runs = findChildren<EngineRun*>(QString(), Qt::FindDirectChildrenOnly);
    // Left to the QObject destructor, the runs would go only after this class's members, such as
    // the error record they still write to.
    qDeleteAll(runs);
}

NetworkAccessManager* Osmero::networkManager() const
{
    NetworkAccessManager* manager = NetworkAccessManager::forThread(m_monitor);
    // How long a request may get no answer at all, in ms ("ANSWER_TIMEOUT_MS").
    bool set = false;
    const int answerMs = m_env.get(QStringLiteral("ANSWER_TIMEOUT_MS")).toInt(&set);
    // Applied at each call, so a changed setting holds from the next one on. "8000" gives 8
    // seconds; an unset value, "abc", 0 or -5 gives the default.
    manager->setAnswerTimeout(set && answerMs > 0 ? answerMs : NetworkAccessManager::kDefaultAnswerTimeoutMs);
    return manager;
}

// On false, m_project is null or holds the invalid project the loader returned. A check only looks
// for the cache directory, while an update creates it.
bool Osmero::loadProject(const QString& name, const QDir& directory, LoadFor purpose)
{
    BV_LOG(0, QStringLiteral("Loading local project"));
    m_lastRemote.reset();
    // The name becomes a directory below the shared cache parent, which the
    // cache set-up may change or remove: one plain name, nothing else.
    const bvo::PathGate::Rule rule = bvo::PathGate::checkName(name);
    if (rule != bvo::PathGate::Accepted) {
        setError(OsmeroError::GenericFailure,
                 QStringLiteral("Invalid project name \"%1\": %2").arg(name, bvo::PathGate::ruleText(rule)));
        m_project.reset();
        return false;
    }
    const bool check = purpose == LoadFor::Check;
    const QDir cache = check ? existingCacheDirectory(name) : createCacheDirectory(name);
    const QString cachePath = cache.absolutePath();
    // A check may find no cache directory yet and goes on without one. For an update the test
    // applies in every case, since createCacheDirectory() returns the path even when it could not
    // make the directory.
    if (!(check && !QFileInfo::exists(cachePath)) && !UserCacheDirectory::isPrivate(cachePath)) {
        // createCacheDirectory said why; a foreign directory is never read.
        if (!hasError())
            setError(OsmeroError::WriteError,
                     QStringLiteral("Unsafe cache directory %1: open to other users").arg(cachePath));
        m_project.reset();
        return false;
    }
    m_project.reset(bv_load_project(api(), name, directory, cache, !check));
    if (!m_project || !m_project->isValid())
        return false;
    // Reached by a valid load alone, so the setting names the last project that loaded well.
    m_env.set(QStringLiteral("PROJECT_DIR"), m_project->projectDirectory().absolutePath());
    return true;
}

void Osmero::setRunRights(const RunRights& rights)
{
    m_rights = rights;
}

// The provider is only remembered here. findElevatedOperations() asks it when a manager is first
// needed; once one is kept, a provider set later is not asked.
void Osmero::setElevatedOperationsManagerProvider(ElevatedOperationsManagerProvider* provider)
{
    m_elevationProvider = provider;
}

void Osmero::addRepository(const QUrl&)
{
}

void Osmero::set(const QString& key, const QVariant& value)
{
    m_env.set(key, value);
}

// The handle takes a root it may change, hence the cast.
OsmeroApi Osmero::api() const
{
    return OsmeroApi(const_cast<Osmero*>(this));
}

Environnement* Osmero::env() const
{
    return &m_env;
}

QSharedPointer<Project> Osmero::project() const
{
    return m_project;
}

// During a run its own remote project counts, even while that is still null; afterwards it is the
// one onRunFinished() kept.
QSharedPointer<RemoteProject> Osmero::remoteProject() const
{
    return m_run ? m_run->remoteProject() : m_lastRemote;
}

void Osmero::setUpdateCenter(const QUrl& url, Flags)
{
    m_updateCenter.reset(new UpdateCenter(url, api()));
    // The kept remote project came from the earlier center. A run under way still has the one it
    // loaded.
    m_lastRemote.reset();
}

OsmeroError Osmero::lastError() const
{
    return m_lastError->get();
}

bool Osmero::hasError() const
{
    return m_lastError->isSet();
}

// The error returned may carry an earlier failure's cause: "B" recorded after a plain "A" comes
// back as message "B" with cause "A".
OsmeroError Osmero::setError(OsmeroError::UpdateErrorType type, const QString& message,
                             const OsmeroError::Values& values)
{
    BV_LOG(5, message);
    return m_lastError->set(type, message, values);
}

void Osmero::clearError()
{
    m_lastError->clear();
}

void Osmero::setProgress(double x, const QString& message)
{
    Progress p(x);
    p.setMessage(message);
    emit progress(p);
}

ElevatedOperationsManager* Osmero::elevatedOperations()
{
    ElevatedOperationsManager* manager = findElevatedOperations();
    // Worked out at each call, not just when the manager is made, because the project and the
    // settings may have changed since.
    manager->allowDirectories(m_serviceAllowList->directories(m_project.data(), m_env));
    return manager;
}

void Osmero::setEntriesBesideProject(const QStringList& names)
{
    m_serviceAllowList->setEntriesBesideProject(names);
}

// Looks under the lock, asks the provider without it, then looks again under it. The first manager
// stored serves all later calls.
ElevatedOperationsManager* Osmero::findElevatedOperations()
{
    {
        QMutexLocker lock(&m_elevationMutex);
        if (m_elevatedOperations)
            return m_elevatedOperations;
    }
    static const char* const typeName = "bvo::osmero::ElevatedOperationsManager*";
    bvo::bv_register_meta_type<ElevatedOperationsManager*>(typeName);

    // The provider's method may run on the host's thread; the lock is not
    // held across it so that thread may ask for the manager itself.
    ElevatedOperationsManager* manager = nullptr;
    // The method is invoked by name, which needs a QObject; a provider that is none counts as no
    // provider.
    QObject* provider = dynamic_cast<QObject*>(m_elevationProvider);
    if (provider) {
        OwnerThread::run(provider, OwnerThread::WaitForIt, [provider, &manager] {
            // The answer arrives through a reference to a local variable of the waiting caller.
            // That holds only while the call is direct and waited for.
            QMetaObject::invokeMethod(provider, "elevatedOperationsManager", Qt::DirectConnection,
                                      QGenericArgument("bvo::osmero::ElevatedOperationsManager*&", &manager));
        });
    }

    QMutexLocker lock(&m_elevationMutex);
    // Another thread may have stored a manager while the lock was free; that one stands, and the
    // one fetched here is not used.
    if (m_elevatedOperations)
        return m_elevatedOperations;
    if (manager) {
        m_elevatedOperations = manager;
    } else {
        BV_LOG(6, QStringLiteral("No elevation manager set - can not run elevated operations"));
        // Made on the calling thread, which may be a worker: the manager
        // belongs on the root's thread, and the root owns it.
        m_ownElevatedOperations.reset(new ElevatedOperationsManager);
        // Qt lets an object be moved only from the thread it lives on, and only without a parent.
        // So the maker moves it, and a smart pointer owns it in place of a QObject parent.
        m_ownElevatedOperations->moveToThread(thread());
        m_elevatedOperations = m_ownElevatedOperations.data();
    }
    return m_elevatedOperations;
}

QDir Osmero::existingCacheDirectory(const QString& name)
{
    QString note;
    const QDir dir(UserCacheDirectory::pathFor(name, &note));
    if (!note.isEmpty())
        BV_LOG(4, note);
    QString reason;
    // A failed check only records the error; the path is returned all the same, and loadProject()
    // decides whether to go on.
    if (!UserCacheDirectory::checkExisting(dir.absolutePath(), &reason))
        setError(OsmeroError::WriteError, reason);
    return dir;
}

QDir Osmero::createCacheDirectory(const QString& name)
{
    QString note;
    const QDir dir(UserCacheDirectory::pathFor(name, &note));
    if (!note.isEmpty())
        BV_LOG(4, note);
    const QString path = dir.absolutePath();
    QString reason;
    // This comes before the recursive removal below, which must not work on a directory that
    // failed the check.
    if (!UserCacheDirectory::checkExisting(path, &reason)) {
        setError(OsmeroError::WriteError, reason);
        return dir;
    }
    if (m_env.isTrue(QStringLiteral("IGNORE_PREVIOUS_CACHE")) && QFileInfo::exists(path)
        && !bvo::Filesystem::remove(path, bvo::Filesystem::Recursive))
        BV_LOG(5, QStringLiteral("can't remove cache dir"));
    // A removal that failed was only logged, so this call may meet the old directory; its own
    // failure is what counts as an error.
    if (!UserCacheDirectory::create(path, &reason))
        setError(OsmeroError::WriteError, reason);
    return dir;
}

// True also when nothing had to change. A component the project refuses is only logged; false
// means no valid project or settings that could not be saved.
bool Osmero::activateComponents(const QList<Component>& components, bool activate, bool save)
{
    // This reference keeps the project alive even if a handler of componentsChanged() loads
    // another one.
    const QSharedPointer<Project> project = m_project;
    if (!project || !project->isValid())
        return false;
    bool changed = false;
    for (const Component& c : components) {
        if (project->componentByName(c.name()).isActivated() == activate)
            continue;
        BV_LOG(3, QStringLiteral("%1activating component '%2'")
                      .arg(activate ? QString() : QStringLiteral("de"), QString::fromUtf8(c.name())));
        if (project->activateComponent(c, activate))
            changed = true;
        else
            BV_LOG(4, QStringLiteral("Can not change component %1 state ( -> %2)")
                          .arg(QString::fromUtf8(c.name()))
                          .arg(activate ? 1 : 0));
    }
    if (!changed)
        return true;
    // Sent before saving, so listeners learn of the change even when the save fails.
    emit componentsChanged(project->components());
    if (!save || project->saveSettings(elevatedOperations()))
        return true;
    BV_LOG(5, QStringLiteral("Can not save project settings (list of components updated)"));
    return false;
}

bool Osmero::activateComponent(const QByteArray& component, bool activate)
{
    const QSharedPointer<Project> project = m_project;
    // The list version does not test whether a name is known, so an unknown one is refused here.
    if (!project || !project->componentByName(component).isValid())
        return false;
    return activateComponents(QList<Component>() << Component(component), activate);
}

void Osmero::stop()
{
    // Whatever the run waits for ends now: its requests on every thread
    // (new ones fail until the next run) and the start of the service.
    m_monitor->stopRequests();
    {
        QMutexLocker lock(&m_elevationMutex);
        if (m_elevatedOperations)
            m_elevatedOperations->cancelElevation();
    }
    // The run's finished() follows stopped().
    if (m_run && !m_run->stop())
        return;
    // Sent without a run too. It is left out only when the run had already been asked to stop
    // while its steps run.
    emit stopped();
}

void Osmero::setSystemResourcesUsageConstraint(OsmeroGlobalNS::SystemResourcesUsage flags)
{
    // Unless limited to one thread, downloads leave one core free: 8 cores give 7 threads.
    const int threads = flags.testFlag(OsmeroGlobalNS::LimitedResourcesUsage) ? 1 : QThread::idealThreadCount() - 1;
    m_env.set(QStringLiteral("DOWNLOAD_THREADS"), threads);
    if (m_run && m_run->process())
        m_run->process()->adaptSystemResourcesUsage();
}

void Osmero::update()
{
    startRun(false);
}

void Osmero::checkUpdate()
{
    startRun(true);
}

void Osmero::startRun(bool checkOnly)
{
    // One run at a time, never one inside another's nested event loop.
    if (m_run) {
        // Just the kind of request is kept: true for a check, false for an update.
        m_deferredRuns << checkOnly;
        return;
    }
    EngineRun* run = new EngineRun(this, checkOnly);
    // Set before start(), whose steps run inside that call: a request from a nested event loop
    // must find the run to be deferred, and the run may even end, clearing m_run, before start()
    // returns.
    m_run = run;
    connect(run, &EngineRun::step, this, &Osmero::step);
    connect(run, &EngineRun::componentsChanged, this, &Osmero::componentsChanged);
    connect(run, &EngineRun::startingUpdate, this, &Osmero::startingUpdate);
    // The end takes a detour through onRunFinished(), so the root has let go of the run before the
    // host hears of it.
    connect(run, &EngineRun::finished, this, &Osmero::onRunFinished);
    run->start();
}

void Osmero::onRunFinished(const UpdateResultPtr& result)
{
    if (m_run)
        m_lastRemote = m_run->remoteProject();
    m_run = nullptr;
    // The list is emptied before anything is posted, so a request deferred again later starts a
    // new list.
    const QList<bool> deferred = std::exchange(m_deferredRuns, {});
    for (const bool check : deferred)
        QTimer::singleShot(0, this, check ? &Osmero::checkUpdate : &Osmero::update);
    // Comes last: with m_run already null, a handler that calls update() gets a new run at once.
    emit finished(result);
}

} // namespace osmero
} // namespace bvo
