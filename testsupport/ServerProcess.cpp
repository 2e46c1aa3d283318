#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <unistd.h>

namespace {

// A port of 127.0.0.1 that nobody listens on right now; 0 when none.
quint16 pickFreePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server but does not reserve it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// After TimedOut the process still runs and has to be stopped; after Exited there is only its
// output to collect.
enum class Wait {
    Listening, // the process listens on 127.0.0.1:port
    Exited,    // the process ended first
    TimedOut,
};

// The inodes of the sockets listening on 127.0.0.1:port (or any address).
QSet<QByteArray> listeningSockets(quint16 port)
{
    QSet<QByteArray> inodes;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    // The table writes ports as four upper-case hex digits: 8080 is "1F90" and 80 is "0050".
    const QByteArray local = QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    table.readLine(); // the header
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "0A" is the listening state. The size test keeps the inode at index 9 in range.
        if (fields.size() < 10 || fields.at(3) != "0A")
            continue;
        const QByteArray address = fields.at(1);
        if (address == "0100007F:" + local || address == "00000000:" + local)
            inodes << fields.at(9);
    }
    return inodes;
}

// Whether process `pid` itself holds a socket listening on the port. A mere
// connection proves nothing: another test's server may hold the port while
// ours is still retrying its bind, and that one goes away with its test.
bool listensItself(qint64 pid, quint16 port)
{
    const QSet<QByteArray> inodes = listeningSockets(port);
    if (inodes.isEmpty())
        return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // Links to sockets name no real file; QDir lists such broken links when asked for
    // QDir::System.
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        // readlink() adds no closing NUL, so the text is cut by the returned size.
        const ssize_t size = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
        const QByteArray link = size > 0 ? QByteArray(target, int(size)) : QByteArray();
        // "socket:[12345]" has 14 characters: mid(8, 5) leaves "12345", the inode as the table
        // writes it.
        if (link.startsWith("socket:[") && link.endsWith(']') && inodes.contains(link.mid(8, link.size() - 9)))
            return true;
    }
    return false;
}

Wait waitUntilListening(QProcess& process, quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // waitForFinished() is also the pause between two looks at /proc: up to 20 ms, less when
        // the process ends. The state is tested first because the call returns false for a process
        // that is no longer running.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            return Wait::Exited;
        if (listensItself(process.processId(), port))
            return Wait::Listening;
    }
    return Wait::TimedOut;
}

} // namespace

ServerProcess::ServerProcess(Setup setup) : m_setup(std::move(setup)) {}

ServerProcess::~ServerProcess()
{
    // Runs before the members are destroyed, so the server is gone before its temporary directory
    // is removed.
    stop();
}

bool ServerProcess::launch(quint16 port, bool* addressInUse)
{
    *addressInUse = false;
    QStringList arguments;
    // A failure here leaves *addressInUse false, so start() does not try again.
    if (!m_setup.prepare(port, m_dir.path(), &arguments, &m_error))
        return false;

    m_process.reset(new QProcess);
    // Merged so that readAll() below returns standard error along with standard output.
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
    // Read for both failures, as a server may explain itself only in its log.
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
    // A server already running keeps its port and process.
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // The port is free when picked but may be taken before the server binds it.
    m_port = 0;
    // Each attempt picks a new port. After the fifth, m_error still holds the text of the last
    // exit.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = pickFreePort();
        if (port == 0) {
            m_error = QStringLiteral("no free port");
            return false;
        }
        bool addressInUse = false;
        if (launch(port, &addressInUse)) {
            // Set only on success, so port() is 0 after a failed start.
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
        // Asks first, so the server can shut down in order, and kills it only after five seconds.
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
    // A server that ended by itself leaves m_process set until stop(), so the state counts too.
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
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0, and it gets a last test after the final pause.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
