/*
 * Runs a Python sink script with the served folder and the answer mode as its arguments, builds
 * URLs from the port in use at each call, and turns the script's records into typed requests, in
 * the order records() gives them.
 */
#include "SinglePartRangeServer.h"

SinglePartRangeServer::SinglePartRangeServer(const QString& root, Mode mode)
    : LoopbackSink(QStringLiteral("single_part_ranges.py"),
                   {QStringLiteral("--root"), root, QStringLiteral("--mode"),
                    mode == Coalesced ? QStringLiteral("coalesce") : QStringLiteral("first")})
{
}

QUrl SinglePartRangeServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(path));
}

QList<SinglePartRangeServer::Request> SinglePartRangeServer::requests() const
{
    QList<Request> result;
    for (const QVariantMap& record : records()) {
        // A key the record lacks yields an invalid QVariant, which converts to empty text or 0.
        Request request;
        request.method = record.value(QStringLiteral("method")).toString().toLatin1();
        request.path = record.value(QStringLiteral("path")).toString();
        request.range = record.value(QStringLiteral("range")).toString().toLatin1();
        request.status = record.value(QStringLiteral("status")).toInt();
        request.sent = record.value(QStringLiteral("sent")).toLongLong();
        result.append(request);
    }
    return result;
}
