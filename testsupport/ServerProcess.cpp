#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A port of 127.0.0.1 that nobody listens on right now; 0 when none.
quint16 pickFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

enum class Wait {
    Listening, // 127.0.0.1:port accepts connections
    Exited,    // the process ended first
    TimedOut,
};

Wait waitUntilListening(QProcess& process, quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            return Wait::Exited;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return Wait::Listening;
    }
    return Wait::TimedOut;
}

} // namespace

ServerProcess::ServerProcess(Setup setup) : m_setup(std::move(setup)) {}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::launch(quint16 port, bool* addressInUse)
{
    *addressInUse = false;
    QStringList arguments;
    if (!m_setup.prepare(port, m_dir.path(), &arguments, &m_error))
        return false;

    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(m_setup.program, arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_setup.program, m_process->errorString());
        m_process.reset();
        return false;
    }

    const Wait wait = waitUntilListening(*m_process, port, m_setup.listenTimeoutMs);
    if (wait == Wait::Listening)
        return true;
    const QString log = m_setup.logFile.isEmpty() ? QString() : QString::fromLocal8Bit(readFile(m_setup.logFile));
    if (wait == Wait::Exited) {
        const QString output = log + QString::fromLocal8Bit(m_process->readAll());
        *addressInUse = m_setup.addressInUse(*m_process, output);
        m_error = QStringLiteral("%1 exited: %2").arg(m_setup.name, output);
        m_process.reset();
        return false;
    }
    m_error = QStringLiteral("%1 does not accept connections").arg(m_setup.name);
    if (!log.isEmpty())
        m_error += QStringLiteral(": ") + log;
    stop();
    return false;
}

bool ServerProcess::start()
{
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // The port is free when picked but may be taken before the server binds it.
    m_port = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = pickFreePort();
        if (port == 0) {
            m_error = QStringLiteral("no free port");
            return false;
        }
        bool addressInUse = false;
        if (launch(port, &addressInUse)) {
            m_port = port;
            return true;
        }
        if (!addressInUse)
            return false;
    }
    return false;
}

void ServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray ServerProcess::readFile(const QString& name) const
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool ServerProcess::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
