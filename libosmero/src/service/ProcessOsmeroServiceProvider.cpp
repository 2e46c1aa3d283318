#include <bvo/osmero/ProcessOsmeroServiceProvider.h>

#include "messaging/OsmeroMSHandshake.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"
#include "service/ProcessOsmeroServiceController.h"

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {
// How long the provider lets a service whose connection it closed end by itself.
const int StopTimeout = 5000; // ms
} // namespace

ProcessOsmeroServiceProvider::ProcessOsmeroServiceProvider(QObject* parent) : AbstractOsmeroServiceProvider(parent)
{
}

ProcessOsmeroServiceProvider::~ProcessOsmeroServiceProvider()
{
    stopService();
}

void ProcessOsmeroServiceProvider::setAllowedDirectories(const QStringList& directories)
{
    if (directories == m_allowedDirectories)
        return;
    m_allowedDirectories = directories;
    // A running service keeps the directories it started with.
    if (m_started) {
        BV_LOG(3, QStringLiteral("Stopping the service: its directories changed"));
        stopService();
    }
}

AbstractOsmeroServiceController* ProcessOsmeroServiceProvider::createController()
{
    if (!m_server) {
        m_server = new OsmeroMSServer(this);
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
    while (m_waitingForStart && !m_servicePeer && timeout.isActive() && m_process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool canceled = !m_waitingForStart;
    m_waitingForStart = false;

    if (!m_servicePeer) {
        BV_LOG(5, canceled ? QStringLiteral("The start of the service was stopped")
                           : QStringLiteral("The service did not connect"));
        stopService();
        return nullptr;
    }
    return new ProcessOsmeroServiceController(m_servicePeer);
}

void ProcessOsmeroServiceProvider::cancelStart()
{
    if (!m_waitingForStart)
        return;
    m_waitingForStart = false;
    emit startCanceled();
}

bool ProcessOsmeroServiceProvider::startService()
{
    const QString service = QCoreApplication::applicationDirPath() + QStringLiteral("/osmero-service");
    QString program = service;
    QStringList arguments{QStringLiteral("--port=%1").arg(m_port)};
    for (const QString& directory : qAsConst(m_allowedDirectories))
        arguments << QStringLiteral("--allow=") + directory;
    if (geteuid() != 0) {
        program = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (program.isEmpty()) {
            BV_LOG(5, QStringLiteral("Not running as root and pkexec is not installed"));
            return false;
        }
        arguments.prepend(service);
    }
    BV_LOG(3, QStringLiteral("Starting service %1 on port %2").arg(service).arg(m_port));

    m_secret = OsmeroMSHandshake::newSecret();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(StartTimeout)) {
        BV_LOG(5, QStringLiteral("Can't start %1: %2").arg(program, m_process->errorString()));
        stopService();
        return false;
    }
    m_process->write(m_secret.toHex() + '\n');
    m_process->closeWriteChannel();
    m_started = true;
    return true;
}

void ProcessOsmeroServiceProvider::stopService()
{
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
    if (!m_started || m_servicePeer) {
        BV_LOG(4, QStringLiteral("Unexpected connection closed"));
        peer->close();
        return;
    }
    auto* handshake = new OsmeroMSHandshake(OsmeroMSHandshake::Engine, peer, m_secret, this);
    connect(handshake, &OsmeroMSHandshake::failed, handshake, &QObject::deleteLater);
    connect(handshake, &OsmeroMSHandshake::succeeded, this, [this, handshake] {
        handshake->deleteLater();
        if (m_servicePeer) {
            handshake->peer()->close();
            return;
        }
        m_servicePeer = handshake->peer();
        emit initialized();
    });
    handshake->start();
}

} // namespace osmero
} // namespace bvo
