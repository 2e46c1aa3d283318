/*
 * Starts the collector script through LoopbackSink and rebuilds typed requests from the records it
 * leaves. Each call of requests() converts all records again, so a test should wait for the count
 * it expects before it indexes the list. The helpers of Request only search or split the stored
 * bytes and decode nothing.
 */
#include "HttpCollectorSink.h"

HttpCollectorSink::HttpCollectorSink() : LoopbackSink(QStringLiteral("http_collector.py")) {}

QUrl HttpCollectorSink::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QList<HttpCollectorSink::Request> HttpCollectorSink::requests() const
{
    QList<Request> result;
    for (const QVariantMap& record : records()) {
        Request request;
        // The script reads the request as Latin-1, so every byte is one character.
        request.method = record.value(QStringLiteral("method")).toString().toLatin1();
        request.target = record.value(QStringLiteral("target")).toString().toLatin1();
        for (const QVariant& header : record.value(QStringLiteral("headers")).toList()) {
            const QVariantList pair = header.toList();
            // An entry that is not a name and value pair is skipped, which keeps the two index
            // reads in range.
            if (pair.size() == 2)
                request.headers.append({pair[0].toString().toLatin1(), pair[1].toString().toLatin1()});
        }
        result.append(request);
    }
    return result;
}

QByteArray HttpCollectorSink::Request::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QList<QPair<QByteArray, QByteArray>> HttpCollectorSink::Request::query() const
{
    QList<QPair<QByteArray, QByteArray>> result;
    const int mark = target.indexOf('?');
    if (mark < 0)
        return result;
    for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
        const int equals = pair.indexOf('=');
        // Split at the first "=" only: "a=b=c" gives "a" and "b=c", while "flag" gives "flag" with
        // an empty value.
        result.append(equals < 0 ? qMakePair(pair, QByteArray()) : qMakePair(pair.left(equals), pair.mid(equals + 1)));
    }
    return result;
}
