/*
 * Runs a python sink script under ServerProcess and reads back what it recorded. The setup passes
 * the script the port and a record file in the server's directory; records() parses that file
 * afresh at each call, and waitForRecords polls it.
 */
#include "LoopbackSink.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kRecord = "record.jsonl";

ServerProcess::Setup sinkSetup(const QString& script, const QStringList& arguments)
{
    ServerProcess::Setup setup;
    setup.name = QStringLiteral(OSMERO_SINKS_DIR "/") + script;
    setup.program = QStringLiteral("/usr/bin/python3");
    setup.listenTimeoutMs = 15000;
    // The program is python3, so the script's path comes first among the arguments. Path and
    // arguments are captured by value, since this runs after sinkSetup has returned.
    setup.prepare = [path = setup.name, arguments](quint16 port, const QString& dir, QStringList* command, QString*) {
        *command = QStringList{path, QStringLiteral("--port"), QString::number(port), QStringLiteral("--record"),
                               dir + QLatin1Char('/') + QLatin1String(kRecord)} +
                   arguments;
        return true;
    };
    // The scripts exit with 98 when the port was taken before they bound it.
    setup.addressInUse = [](const QProcess& process, const QString&) {
        // An exit code means something only after a normal exit, so a crash is never taken for a
        // busy port.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 98;
    };
    return setup;
}

} // namespace

LoopbackSink::LoopbackSink(const QString& script, const QStringList& arguments) : m_server(sinkSetup(script, arguments))
{
}

QList<QVariantMap> LoopbackSink::records() const
{
    QList<QVariantMap> result;
    // "A\nB\nC" splits into three pieces and only A and B count; an empty file gives one empty
    // piece, so there is always one to remove.
    QList<QByteArray> lines = m_server.readFile(QLatin1String(kRecord)).split('\n');
    // The last piece is empty, or a line still being written.
    lines.removeLast();
    for (const QByteArray& line : lines)
        result.append(QJsonDocument::fromJson(line).object().toVariantMap());
    return result;
}

bool LoopbackSink::waitForRecords(int count, int timeoutMs) const
{
    return ServerProcess::waitUntil([this, count] { return records().size() >= count; }, timeoutMs);
}
