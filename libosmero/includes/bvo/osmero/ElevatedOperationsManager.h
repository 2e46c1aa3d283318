#pragma once

#include <bvo/osmero/AbstractOsmeroServiceProvider.h>
#include <bvo/osmero/OsmeroExport.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>

#include <memory>

namespace bvo {
namespace osmero {

class AbstractOsmeroServiceController;
class ElevatedOperation;

// The engine's single entry for privileged file and process actions.
//
// Each public request is carried out by the elevated service and blocks its
// caller until the service's answer is back, or until no answer can come:
// the service's connection is lost, the service stays silent longer than
// the operation's kind allows (ElevatedOperation::answerTime()), or the
// manager's thread waits for other threads (ThreadBlocked). The request
// then returns its failure value (false, or -1 for execute), and
// lastFailure() names the operation and says why. A request may be made
// from any thread. On the manager's own thread the caller waits in a local
// event loop that keeps serving every event but user input; from another
// thread the request is handed over without waiting for the manager's
// thread, and the caller waits on a condition. A request that cannot be
// carried out returns its failure value at once: no provider, elevation
// failed, the service refused it.
//
// The first request "elevates": the provider is asked for a controller
// (for the process provider: osmero-service is started and connects back).
// A failed elevation is final until retryElevation().
//
// Paths must be absolute; programs run from an argument vector, the
// program's absolute path first.
class OSMERO_EXPORT ElevatedOperationsManager : public QObject
{
    Q_OBJECT

public:
    // Held on the manager's own thread while it waits for other threads
    // without turning its event loop (an update's waits for its pools): the
    // service's answers, which that loop reads, cannot arrive, nor can the
    // requests handed over to it. Every request waiting for the service
    // fails at once, and so does every request made while it lives, each
    // naming its operation and `why`. One made on another thread, or
    // without a manager, holds nothing: the manager's thread still serves.
    class OSMERO_EXPORT ThreadBlocked
    {
    public:
        ThreadBlocked(ElevatedOperationsManager* manager, const QString& why);
        ~ThreadBlocked();
        ThreadBlocked(const ThreadBlocked&) = delete;
        ThreadBlocked& operator=(const ThreadBlocked&) = delete;

    private:
        ElevatedOperationsManager* m_manager; // not owned; null when it holds nothing
    };

    explicit ElevatedOperationsManager(QObject* parent = nullptr);
    // Disposes of the controller it got, not of the provider.
    ~ElevatedOperationsManager() override;

    // The first provider set stays (not owned; it must outlive the manager
    // and live on the manager's thread).
    void setProvider(AbstractOsmeroServiceProvider* provider);
    // Adds folders the service may act in; it is told them when it starts
    // and refuses every path elsewhere. It takes each as it stands, without
    // following a link at its place, and a folder the run opened only while
    // it is that one. A folder opened again at the path of one before takes
    // its place. Once the service runs, a new folder makes the provider
    // start it again (elevating again) at the next request that finds no
    // other in flight.
    void allowDirectories(const ServiceFolders& directories);
    // Why the service refused the calling thread's last request; empty when
    // it carried it out or the request failed otherwise.
    QString lastRefusal() const;
    // Why the calling thread's last request failed once asked of the
    // service: its refusal, or why no answer came, naming the operation
    // ("Move /a -> /b: osmero-service ended before it answered"); empty
    // when it was carried out or could not be asked at all.
    QString lastFailure() const;
    // Every request then waits at most `msecs` for its answer, whatever its
    // kind; -1, the default, gives each kind its own time.
    void setAnswerTimeLimit(int msecs);

    // Creates the directory with its missing parents.
    bool mkpath(const QString& path);
    // Permissions as Qt's flags (group and others never get write access);
    // options are bvo::Filesystem options (Recursive).
    bool setPermissions(const QString& path, QFile::Permissions permissions, int options);
    bool setHidden(const QString& path, bool hidden);
    bool setExecutable(const QString& path, bool executable);
    // Replaces the file through a temporary file, or appends to it.
    bool write(const QString& file, const QByteArray& content, bool append);
    // Starts the program without waiting; true when it started.
    bool launch(const QStringList& program);
    bool remove(const QString& path, bool recursive);
    // Removes, whole, a directory the service was allowed, only while it is
    // still the folder of that device and inode: a link or another folder
    // at its place is refused, naming it.
    bool removeFolder(const QString& directory, quint64 device, quint64 inode);
    // Moves a file or (recursive) a tree; the moved files take the owner of
    // the destination's directory.
    bool rename(const QString& source, const QString& destination, bool overwrite, bool recursive);
    bool copy(const QString& source, const QString& destination, bool overwrite, bool recursive);
    // Runs the program to its end: its exit code, -2 when the service could
    // not start it, -1 when the request was not carried out.
    int execute(const QStringList& program);

    // Why the last elevation failed, in the provider's words; an empty cause
    // while none has failed since the manager began or last retried.
    AbstractOsmeroServiceProvider::StartFailure elevationFailure() const;
    // After a failed elevation, the next request elevates again: the person
    // asked to try once more (having installed pkexec, or now willing to
    // give the password).
    void retryElevation();

    // From any thread: an elevation in progress (osmero-service starting)
    // is given up, and the requests that waited for it fail. Unlike a failed
    // elevation, the next request elevates again.
    void cancelElevation();

    // True once a request has tried to elevate, whatever the outcome.
    bool isElevated() const;

private slots:
    void onOperationFinished(int id, QVariant result, QString refusal);
    void onServiceLost();

signals:
    // An operation got its answer or was given up; waiters on the manager's
    // thread check their own.
    void operationSettled();

private:
    // Shared by the waiting caller and the manager's lists: a caller that
    // gives up leaves an operation the manager may still be sending.
    using OperationPtr = std::shared_ptr<ElevatedOperation>;

    template <typename T>
    T waitForResult(ElevatedOperation* operation, T defaultValue);
    bool executeOperation(const OperationPtr& operation);
    bool submit(const OperationPtr& operation, bool callerWaitsElsewhere);
    void elevate();
    void send(const OperationPtr& operation);
    int takeId();
    int answerTime(const ElevatedOperation& operation) const;
    void settle(const OperationPtr& operation, const QVariant& result, const QString& refusal = QString());
    void giveUp(const OperationPtr& operation, const QString& why);
    void block(const QString& why);
    void unblock();

    AbstractOsmeroServiceProvider* m_provider = nullptr;     // not owned
    AbstractOsmeroServiceController* m_controller = nullptr; // child, kept for the manager's life
    int m_nextId = 1;
    QList<OperationPtr> m_pending;           // sent, not answered
    QList<OperationPtr> m_awaitingElevation; // asked for while elevating
    ServiceFolders m_allowedDirectories;
    mutable QMutex m_lock;
    QWaitCondition m_settled;
    bool m_elevationRequested = false;
    bool m_elevationFailed = false;
    bool m_elevating = false;
    bool m_elevationCanceled = false; // during the current elevation
    bool m_directoriesChanged = false; // since the service started
    AbstractOsmeroServiceProvider::StartFailure m_elevationFailure; // with m_elevationFailed
    int m_blocked = 0;     // ThreadBlocked objects alive
    QString m_blockedWhy;  // the first one's
    int m_answerTimeLimit = -1;
};

} // namespace osmero
} // namespace bvo
