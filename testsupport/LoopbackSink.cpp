#include "LoopbackSink.h"

#include "LocalServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const char* const kPython = "/usr/bin/python3";
// The scripts' exit status when the port was taken before they bound it.
const int kAddressInUse = 98;

} // namespace

LoopbackSink::LoopbackSink(const QString& script, const QStringList& arguments)
    : m_script(QStringLiteral(OSMERO_SINKS_DIR "/") + script), m_arguments(arguments)
{
}

LoopbackSink::~LoopbackSink()
{
    stop();
}

bool LoopbackSink::launch(quint16 port, bool* addressInUse)
{
    *addressInUse = false;
    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QString::fromLatin1(kPython),
                     QStringList{m_script, QStringLiteral("--port"), QString::number(port), QStringLiteral("--record"),
                                 m_dir.filePath(QStringLiteral("record.jsonl"))} +
                         m_arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(QString::fromLatin1(kPython), m_process->errorString());
        m_process.reset();
        return false;
    }
    switch (local_server::waitUntilListening(*m_process, port, 15000)) {
    case local_server::Wait::Listening:
        return true;
    case local_server::Wait::Exited:
        *addressInUse = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == kAddressInUse;
        m_error = QStringLiteral("%1 exited: %2").arg(m_script, QString::fromLocal8Bit(m_process->readAll()));
        m_process.reset();
        return false;
    case local_server::Wait::TimedOut:
        break;
    }
    m_error = QStringLiteral("%1 does not accept connections").arg(m_script);
    stop();
    return false;
}

bool LoopbackSink::start()
{
    if (m_process)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    m_port = local_server::startOnFreePort([this](quint16 port, bool* addressInUse) { return launch(port, addressInUse); },
                                           &m_error);
    return m_port != 0;
}

void LoopbackSink::stop()
{
    if (!m_process)
        return;
    local_server::stopProcess(*m_process);
    m_process.reset();
}

QList<QVariantMap> LoopbackSink::records() const
{
    QList<QVariantMap> result;
    QFile file(m_dir.filePath(QStringLiteral("record.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QList<QByteArray> lines = file.readAll().split('\n');
    // The last piece is empty, or a line still being written.
    lines.removeLast();
    for (const QByteArray& line : lines)
        result.append(QJsonDocument::fromJson(line).object().toVariantMap());
    return result;
}

bool LoopbackSink::waitForRecords(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (records().size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
