#include <bvo/osmero/ElevatedOperationsManager.h>

#include "service/AbstractOsmeroServiceController.h"
#include <bvo/osmero/AbstractOsmeroServiceProvider.h>
#include "service/ElevatedOperations.h"
#include "utils/OwnerThread.h"

#include <vornik/Logger.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace bvo {
namespace osmero {

namespace {
// The service's reason for refusing the last request of this thread, by
// manager.
thread_local QHash<const ElevatedOperationsManager*, QString> lastRefusals;
// Why the last request of this thread failed once asked, by manager.
thread_local QHash<const ElevatedOperationsManager*, QString> lastFailures;
} // namespace

ElevatedOperationsManager::ElevatedOperationsManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<bvo::osmero::ElevatedOperation*>("bvo::osmero::ElevatedOperation*");
}

ElevatedOperationsManager::~ElevatedOperationsManager() = default;

void ElevatedOperationsManager::setProvider(AbstractOsmeroServiceProvider* provider)
{
    QMutexLocker locker(&m_lock);
    if (m_provider) {
        BV_LOG(4, QStringLiteral("provider already set"));
        return;
    }
    m_provider = provider;
}

void ElevatedOperationsManager::allowDirectories(const ServiceFolders& directories)
{
    QMutexLocker locker(&m_lock);
    for (const ServiceFolder& directory : directories) {
        if (directory.path().isEmpty() || m_allowedDirectories.contains(directory))
            continue;
        const auto before = std::find_if(m_allowedDirectories.begin(), m_allowedDirectories.end(),
                                         [&directory](const ServiceFolder& allowed) {
                                             return allowed.path() == directory.path();
                                         });
        // A folder the run made, opened since at the path where the service
        // already acts: taken at its next start, without asking for the
        // administrator's rights again in the middle of the run.
        const bool madeSince = before != m_allowedDirectories.end() && !before->isOpened() && directory.isOpened();
        if ((m_controller || m_elevating) && !madeSince) {
            BV_LOG(3, QStringLiteral("The elevated service will start again to act in %1").arg(directory.path()));
            m_directoriesChanged = true;
        }
        if (before != m_allowedDirectories.end())
            *before = directory;
        else
            m_allowedDirectories.append(directory);
    }
}

QString ElevatedOperationsManager::lastRefusal() const
{
    return lastRefusals.value(this);
}

QString ElevatedOperationsManager::lastFailure() const
{
    return lastFailures.value(this);
}

bool ElevatedOperationsManager::mkpath(const QString& path)
{
    return waitForResult(new ElevatedMkpathOperation(path), false);
}

bool ElevatedOperationsManager::setPermissions(const QString& path, QFile::Permissions permissions, int options)
{
    auto* operation = new ElevatedSetFileAttributesOperation(path);
    operation->attributes.insert(ElevatedSetFileAttributesOperation::Permissions, int(permissions));
    operation->attributes.insert(ElevatedSetFileAttributesOperation::Options, options);
    return waitForResult(operation, false);
}

bool ElevatedOperationsManager::setHidden(const QString& path, bool hidden)
{
    auto* operation = new ElevatedSetFileAttributesOperation(path);
    operation->attributes.insert(ElevatedSetFileAttributesOperation::Hidden, hidden ? 1 : 0);
    return waitForResult(operation, false);
}

bool ElevatedOperationsManager::setExecutable(const QString& path, bool executable)
{
    auto* operation = new ElevatedSetFileAttributesOperation(path);
    operation->attributes.insert(ElevatedSetFileAttributesOperation::Executable, executable ? 1 : 0);
    return waitForResult(operation, false);
}

bool ElevatedOperationsManager::write(const QString& file, const QByteArray& content, bool append)
{
    return waitForResult(new ElevatedWriteOperation(file, content, append), false);
}

bool ElevatedOperationsManager::launch(const QStringList& program)
{
    return waitForResult(new ElevatedExecuteOperation(program, false), -1) == 0;
}

bool ElevatedOperationsManager::remove(const QString& path, bool recursive)
{
    BV_LOG(1, QStringLiteral("Remove %1").arg(path));
    return waitForResult(new ElevatedRemoveOperation(path, recursive), false);
}

bool ElevatedOperationsManager::removeFolder(const QString& directory, quint64 device, quint64 inode)
{
    BV_LOG(1, QStringLiteral("Remove %1").arg(directory));
    auto* operation = new ElevatedRemoveOperation(directory, true);
    operation->identity = {device, inode};
    return waitForResult(operation, false);
}

bool ElevatedOperationsManager::rename(const QString& source, const QString& destination, bool overwrite,
                                       bool recursive)
{
    BV_LOG(1, QStringLiteral("Move %1 -> %2").arg(source, destination));
    return waitForResult(new ElevatedMoveOperation(source, destination, recursive, overwrite), false);
}

bool ElevatedOperationsManager::copy(const QString& source, const QString& destination, bool overwrite,
                                     bool recursive)
{
    BV_LOG(1, QStringLiteral("Copy %1 -> %2").arg(source, destination));
    return waitForResult(new ElevatedCopyOperation(source, destination, recursive, overwrite), false);
}

int ElevatedOperationsManager::execute(const QStringList& program)
{
    return waitForResult(new ElevatedExecuteOperation(program, true), -1);
}

void ElevatedOperationsManager::cancelElevation()
{
    OwnerThread::run(this, OwnerThread::DontWait, [this] {
        {
            QMutexLocker locker(&m_lock);
            if (!m_elevating)
                return;
            m_elevationCanceled = true;
        }
        m_provider->cancelStart();
    });
}

AbstractOsmeroServiceProvider::StartFailure ElevatedOperationsManager::elevationFailure() const
{
    QMutexLocker locker(&m_lock);
    return m_elevationFailure;
}

void ElevatedOperationsManager::retryElevation()
{
    QMutexLocker locker(&m_lock);
    if (!m_elevationFailed)
        return;
    BV_LOG(3, QStringLiteral("Elevation will be tried again"));
    m_elevationFailed = false;
    m_elevationFailure = AbstractOsmeroServiceProvider::StartFailure();
}

bool ElevatedOperationsManager::isElevated() const
{
    QMutexLocker locker(&m_lock);
    return m_elevationRequested;
}

template <typename T>
T ElevatedOperationsManager::waitForResult(ElevatedOperation* operation, T defaultValue)
{
    const OperationPtr owned(operation);
    lastRefusals.remove(this);
    lastFailures.remove(this);
    const bool answered = executeOperation(owned);
    QMutexLocker locker(&m_lock);
    if (!owned->failure().isEmpty())
        lastFailures.insert(this, owned->failure());
    if (!answered)
        return defaultValue;
    if (!owned->refusal().isEmpty()) {
        lastRefusals.insert(this, owned->refusal());
        lastFailures.insert(this, owned->refusal());
        return defaultValue;
    }
    return owned->result().value<T>();
}

// True when the service answered; the answer is then the operation's result.
bool ElevatedOperationsManager::executeOperation(const OperationPtr& operation)
{
    int answerMs = 0;
    {
        QMutexLocker locker(&m_lock);
        if (m_blocked > 0) {
            giveUp(operation, m_blockedWhy);
            return false;
        }
        answerMs = answerTime(*operation);
    }
    const QString unanswered = QStringLiteral("osmero-service did not answer within %1 s").arg(answerMs / 1000.0);
    if (OwnerThread::isCurrent(this)) {
        if (!submit(operation, false))
            return false;
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        connect(this, &ElevatedOperationsManager::operationSettled, &loop, &QEventLoop::quit);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(answerMs);
        forever {
            {
                QMutexLocker locker(&m_lock);
                if (operation->isFinished())
                    break;
                if (!limit.isActive()) {
                    giveUp(operation, unanswered);
                    break;
                }
            }
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    } else {
        // Handed over without waiting for the manager's thread: that thread
        // may itself be waiting, for this one.
        OwnerThread::run(this, OwnerThread::DontWait, [this, operation] { submit(operation, true); });
        QMutexLocker locker(&m_lock);
        const QDeadlineTimer deadline(answerMs);
        while (!operation->isFinished()) {
            if (m_blocked > 0)
                giveUp(operation, m_blockedWhy);
            else if (deadline.hasExpired())
                giveUp(operation, unanswered);
            else
                m_settled.wait(&m_lock, deadline);
        }
    }
    QMutexLocker locker(&m_lock);
    // An operation given up (elevation failed, service lost) has no result.
    return operation->result().isValid();
}

// On the manager's thread: numbers the operation and sends it, elevating
// first when needed. True when the operation will settle; false when it
// cannot run, after settling it for a caller that waits elsewhere. The lock
// is never held while the provider or the controller run: elevation spins
// an event loop in which more requests arrive.
bool ElevatedOperationsManager::submit(const OperationPtr& operation, bool callerWaitsElsewhere)
{
    {
        QMutexLocker locker(&m_lock);
        // Given up while its hand-over waited for this thread.
        if (operation->isFinished())
            return false;
        const auto cannotRun = [&] {
            if (callerWaitsElsewhere)
                settle(operation, QVariant());
            return false;
        };
        if (m_blocked > 0) {
            giveUp(operation, m_blockedWhy);
            return false;
        }
        operation->setId(takeId());
        if (m_controller && m_directoriesChanged && m_pending.isEmpty()) {
            // Nothing in flight: the service it drives goes, and the next
            // one starts with every directory.
            disconnect(m_controller, nullptr, this, nullptr);
            m_controller->deleteLater();
            m_controller = nullptr;
        }
        if (m_controller) {
            locker.unlock();
            send(operation);
            return true;
        }
        if (m_elevating) {
            // A caller on this thread cannot wait here: the elevation's event
            // loop sits below it on the stack.
            if (!callerWaitsElsewhere) {
                BV_LOG(5, QStringLiteral("Elevation in progress - request refused"));
                return false;
            }
            m_awaitingElevation.append(operation);
            return true;
        }
        m_elevationRequested = true;
        if (m_elevationFailed) {
            BV_LOG(5, QStringLiteral("Elevation already failed"));
            return cannotRun();
        }
        if (!m_provider) {
            BV_LOG(5, QStringLiteral("No provider set, cant elevate"));
            return cannotRun();
        }
        m_elevating = true;
        m_awaitingElevation.append(operation);
    }
    elevate();
    return true;
}

// Asks the provider for a controller, then sends or gives up every request
// that waited for it.
void ElevatedOperationsManager::elevate()
{
    ServiceFolders directories;
    {
        QMutexLocker locker(&m_lock);
        directories = m_allowedDirectories;
        m_directoriesChanged = false;
    }
    m_provider->setAllowedDirectories(directories);
    AbstractOsmeroServiceController* controller = m_provider->createController();
    AbstractOsmeroServiceProvider::StartFailure failure;
    if (!controller)
        failure = m_provider->startFailure();
    QList<OperationPtr> waiting;
    {
        QMutexLocker locker(&m_lock);
        m_elevating = false;
        if (controller) {
            controller->setParent(this);
            m_controller = controller;
            connect(controller, &AbstractOsmeroServiceController::operationFinished, this,
                    &ElevatedOperationsManager::onOperationFinished, Qt::UniqueConnection);
            connect(controller, &AbstractOsmeroServiceController::serviceLost, this,
                    &ElevatedOperationsManager::onServiceLost, Qt::UniqueConnection);
        } else if (m_elevationCanceled) {
            BV_LOG(5, QStringLiteral("Elevation stopped"));
        } else {
            BV_LOG(5, QStringLiteral("Can't create an elevation controller"));
            m_elevationFailed = true;
            m_elevationFailure = failure;
            if (m_elevationFailure.cause.isEmpty())
                m_elevationFailure.cause = QStringLiteral("osmero-service could not be started");
        }
        m_elevationCanceled = false;
        waiting.swap(m_awaitingElevation);
        if (!controller) {
            for (const OperationPtr& operation : qAsConst(waiting))
                settle(operation, QVariant());
            return;
        }
    }
    for (const OperationPtr& operation : qAsConst(waiting))
        send(operation);
}

void ElevatedOperationsManager::send(const OperationPtr& operation)
{
    {
        QMutexLocker locker(&m_lock);
        // Given up meanwhile (the manager's thread blocked during the
        // elevation): its caller has gone.
        if (operation->isFinished())
            return;
        m_pending.append(operation);
    }
    if (!m_controller->execute(operation.get())) {
        QMutexLocker locker(&m_lock);
        giveUp(operation, QStringLiteral("could not be sent to osmero-service"));
    }
}

void ElevatedOperationsManager::onOperationFinished(int id, QVariant result, QString refusal)
{
    QMutexLocker locker(&m_lock);
    for (const OperationPtr& operation : qAsConst(m_pending)) {
        if (operation->id() == id) {
            if (!refusal.isEmpty())
                BV_LOG(5, QStringLiteral("The elevated service refused an operation: %1").arg(refusal));
            // An answer must be a value: an empty one would read as a loss.
            settle(operation, result.isValid() ? result : QVariant(0), refusal);
            break;
        }
    }
}

void ElevatedOperationsManager::onServiceLost()
{
    QMutexLocker locker(&m_lock);
    if (!m_pending.isEmpty())
        BV_LOG(5, QStringLiteral("Lost the elevated service - %1 operation(s) failed").arg(m_pending.size()));
    const QList<OperationPtr> pending = m_pending;
    for (const OperationPtr& operation : pending)
        giveUp(operation, QStringLiteral("osmero-service ended before it answered"));
}

// Under the lock.
void ElevatedOperationsManager::settle(const OperationPtr& operation, const QVariant& result, const QString& refusal)
{
    operation->setResult(result);
    operation->setRefusal(refusal);
    operation->setFinished(true);
    m_pending.removeOne(operation);
    m_awaitingElevation.removeOne(operation);
    m_settled.wakeAll();
    emit operationSettled();
}

// Under the lock: the operation fails without an answer, saying why. Its
// answer, should it come, finds no pending operation and is dropped.
void ElevatedOperationsManager::giveUp(const OperationPtr& operation, const QString& why)
{
    operation->setFailure(QStringLiteral("%1: %2").arg(operation->describe(), why));
    settle(operation, QVariant());
}

// Under the lock.
int ElevatedOperationsManager::answerTime(const ElevatedOperation& operation) const
{
    return m_answerTimeLimit >= 0 ? m_answerTimeLimit : operation.answerTime();
}

void ElevatedOperationsManager::setAnswerTimeLimit(int msecs)
{
    QMutexLocker locker(&m_lock);
    m_answerTimeLimit = msecs;
}

// On the manager's thread.
void ElevatedOperationsManager::block(const QString& why)
{
    QMutexLocker locker(&m_lock);
    if (m_blocked++ == 0)
        m_blockedWhy = why;
    const QList<OperationPtr> waiting = m_pending + m_awaitingElevation;
    if (!waiting.isEmpty())
        BV_LOG(4, QStringLiteral("%1 elevated operation(s) failed: %2").arg(waiting.size()).arg(m_blockedWhy));
    for (const OperationPtr& operation : waiting)
        giveUp(operation, m_blockedWhy);
    // The requests handed over and not yet taken: their callers look again.
    m_settled.wakeAll();
}

void ElevatedOperationsManager::unblock()
{
    QMutexLocker locker(&m_lock);
    --m_blocked;
}

ElevatedOperationsManager::ThreadBlocked::ThreadBlocked(ElevatedOperationsManager* manager, const QString& why)
    : m_manager(manager && OwnerThread::isCurrent(manager) ? manager : nullptr)
{
    if (m_manager)
        m_manager->block(why);
}

ElevatedOperationsManager::ThreadBlocked::~ThreadBlocked()
{
    if (m_manager)
        m_manager->unblock();
}

// Under the lock. Ids only need to be unique among the operations in
// flight: they count up from 1 and wrap, skipping any still pending.
int ElevatedOperationsManager::takeId()
{
    forever {
        const int id = m_nextId;
        m_nextId = id == std::numeric_limits<int>::max() ? 1 : id + 1;
        bool taken = false;
        for (const OperationPtr& operation : qAsConst(m_pending))
            taken = taken || operation->id() == id;
        if (!taken)
            return id;
    }
}

} // namespace osmero
} // namespace bvo
