/*
 * Starts osmero-service, directly as root or through pkexec, and hands out controllers for its
 * connection. The server listens first, because the service gets its port on the command line; a
 * secret follows on standard input, and a client becomes m_servicePeer only after a handshake with
 * that secret. createController waits for this in a nested event loop that a timeout, the end of
 * the process or cancelStart can end. stopService undoes a start at any stage, so that the next
 * createController can begin anew.
 */
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>

#include "messaging/OsmeroMSHandshake.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"
#include "service/ProcessOsmeroServiceController.h"
#include "service/ServiceCommandLine.h"

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace bvo {
namespace osmero {

namespace {
// How long the provider lets a service whose connection it closed end by itself.
const int StopTimeout = 5000; // ms
// pkexec's own exit codes, which it returns in place of the program's.
const int PkexecDismissed = 126;
const int PkexecNotAuthorized = 127;
} // namespace

ProcessOsmeroServiceProvider::ProcessOsmeroServiceProvider(QObject* parent)
    : ProcessOsmeroServiceProvider(RunRights(), parent)
{
}

ProcessOsmeroServiceProvider::ProcessOsmeroServiceProvider(const RunRights& rights, QObject* parent)
    : AbstractOsmeroServiceProvider(parent), m_asRoot(rights.isRoot())
{
}

ProcessOsmeroServiceProvider::~ProcessOsmeroServiceProvider()
{
    stopService();
}

void ProcessOsmeroServiceProvider::setAllowedDirectories(const ServiceFolders& directories)
{
    if (directories == m_allowedDirectories)
        return;
    // Stored before the stop, so the next createController starts the service with the new
    // directories.
    m_allowedDirectories = directories;
    // A running service keeps the directories it started with.
    if (m_started) {
        BV_LOG(3, QStringLiteral("Stopping the service: its directories changed"));
        stopService();
    }
}

AbstractOsmeroServiceController* ProcessOsmeroServiceProvider::createController()
{
    // Forgets the cause of an earlier attempt, so that what is reported belongs to this one.
    m_failure = StartFailure();
    if (!m_server) {
        m_server = new OsmeroMSServer(this);
        // Port 0 lets the system pick a free port, which is why m_port is read only after start.
        m_server->setConnection(QHostAddress::LocalHost, 0);
        connect(m_server, &OsmeroMSServer::connected, this, &ProcessOsmeroServiceProvider::onClientConnected);
        m_server->start();
        m_port = m_server->port();
    }
    if (m_servicePeer) {
        BV_LOG(1, QStringLiteral("Service already initialized"));
        return new ProcessOsmeroServiceController(m_servicePeer);
    }
    if (!m_started && !startService())
        return nullptr;
    BV_LOG(1, QStringLiteral("Service started - waiting for connection"));

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ProcessOsmeroServiceProvider::initialized, &loop, &QEventLoop::quit);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    connect(this, &ProcessOsmeroServiceProvider::startCanceled, &loop, &QEventLoop::quit);
    timeout.start(StartTimeout);
    m_waitingForStart = true;
    // The state is tested before each turn, not just the signals: a process that ended before its
    // signal was connected would otherwise hold the loop until the timeout. The single-shot timer
    // turns inactive when it fires, which ends the loop too.
    while (m_waitingForStart && !m_servicePeer && timeout.isActive() && m_process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Only cancelStart clears the flag during the wait, so a flag still set means the loop ended
    // for another reason.
    const bool canceled = !m_waitingForStart;
    m_waitingForStart = false;

    if (!m_servicePeer) {
        if (canceled) {
            BV_LOG(5, QStringLiteral("The start of the service was stopped"));
            m_failure.cause = QStringLiteral("the start was stopped");
        } else {
            // Must come before stopService, which deletes the process whose state and exit code
            // are read here.
            m_failure = notConnected();
            BV_LOG(5, QStringLiteral("The service did not connect: %1").arg(m_failure.cause));
        }
        stopService();
        return nullptr;
    }
    return new ProcessOsmeroServiceController(m_servicePeer);
}

void ProcessOsmeroServiceProvider::cancelStart()
{
    if (!m_waitingForStart)
        return;
    // Cleared before the signal, so the loop in createController finds its condition false as soon
    // as it wakes.
    m_waitingForStart = false;
    emit startCanceled();
}

bool ProcessOsmeroServiceProvider::startService()
{
    const QString service = QCoreApplication::applicationDirPath() + QStringLiteral("/osmero-service");
    QString program = service;
    QStringList arguments = ServiceCommandLine::arguments(m_port, m_allowedDirectories);
    if (!m_asRoot) {
        program = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (program.isEmpty()) {
            BV_LOG(5, QStringLiteral("Not running as root and pkexec is not installed"));
            m_failure = {QStringLiteral("pkexec is not installed"),
                         QStringLiteral("Install pkexec (policykit-1), then try again.")};
            return false;
        }
        // pkexec takes the program to run as its first argument and passes the rest on to it.
        arguments.prepend(service);
    }
    // Remembered for notConnected: 126 and 127 have pkexec's meaning only when pkexec was the
    // program started.
    m_throughPkexec = program != service;
    BV_LOG(3, QStringLiteral("Starting service %1 on port %2").arg(service).arg(m_port));

    m_secret = OsmeroMSHandshake::newSecret();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(StartTimeout)) {
        BV_LOG(5, QStringLiteral("Can't start %1: %2").arg(program, m_process->errorString()));
        m_failure.cause = QStringLiteral("%1 could not be started: %2").arg(program, m_process->errorString());
        // m_started is still false here, but the process object and the secret already exist and
        // have to go.
        stopService();
        return false;
    }
    // Sent over standard input, so the secret does not show among the process arguments. In hex no
    // byte of it can be mistaken for the newline that ends it.
    m_process->write(m_secret.toHex() + '\n');
    m_process->closeWriteChannel();
    m_started = true;
    return true;
}

ProcessOsmeroServiceProvider::StartFailure ProcessOsmeroServiceProvider::notConnected() const
{
    // The order matters: the exit status and code mean something only once the process has ended,
    // and the code only when it did not crash.
    if (m_process->state() != QProcess::NotRunning)
        return {QStringLiteral("osmero-service did not connect within %1 s").arg(StartTimeout / 1000), QString()};
    if (m_process->exitStatus() == QProcess::CrashExit)
        return {QStringLiteral("osmero-service ended before it connected: %1").arg(m_process->errorString()),
                QString()};
    const int code = m_process->exitCode();
    if (m_throughPkexec && code == PkexecDismissed)
        return {QStringLiteral("the request was dismissed"),
                QStringLiteral("Try again, and give an administrator's password when asked.")};
    if (m_throughPkexec && code == PkexecNotAuthorized)
        return {QStringLiteral("the request was refused"),
                QStringLiteral("Try again with the password of a user who may administer this computer.")};
    return {QStringLiteral("osmero-service ended with code %1 before it connected").arg(code), QString()};
}

void ProcessOsmeroServiceProvider::stopService()
{
    // Read before the pointer is cleared, since it decides below whether the process gets time to
    // end by itself. A connected service that does not react can hold the caller for 5000 ms
    // before the kill and up to 5000 ms after it.
    const bool connected = m_servicePeer;
    if (m_servicePeer)
        m_servicePeer->close();
    m_servicePeer.clear();
    if (m_process) {
        // One that never connected has no work to end: nothing to wait for.
        if (m_process->state() != QProcess::NotRunning && (!connected || !m_process->waitForFinished(StopTimeout)))
            m_process->kill();
        m_process->waitForFinished(StopTimeout);
        delete m_process;
        m_process = nullptr;
    }
    m_secret.fill('\0');
    m_secret.clear();
    m_started = false;
}

void ProcessOsmeroServiceProvider::onClientConnected(OsmeroMSPeer* peer)
{
    // Clients are turned away when no service was started or one has already proved itself; until
    // then several may be in a handshake at once.
    if (!m_started || m_servicePeer) {
        BV_LOG(4, QStringLiteral("Unexpected connection closed"));
        peer->close();
        return;
    }
    auto* handshake = new OsmeroMSHandshake(OsmeroMSHandshake::Engine, peer, m_secret, this);
    // A failed handshake removes only itself: the wait in createController goes on, and another
    // client may still succeed.
    connect(handshake, &OsmeroMSHandshake::failed, handshake, &QObject::deleteLater);
    connect(handshake, &OsmeroMSHandshake::succeeded, this, [this, handshake] {
        // Deleted later because the handshake is still emitting this signal.
        handshake->deleteLater();
        // Of several handshakes under way the first to succeed wins; the peer of a later one is
        // closed.
        if (m_servicePeer) {
            handshake->peer()->close();
            return;
        }
        // Set before initialized is emitted, because the woken loop looks at m_servicePeer.
        m_servicePeer = handshake->peer();
        emit initialized();
    });
    handshake->start();
}

} // namespace osmero
} // namespace bvo
