#pragma once

#include "LoopbackSink.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// An HTTP server on 127.0.0.1 that answers 200 to everything and records
// each request's target exactly as sent, and its headers, for tests that
// check what a client put on the wire byte for byte.
//
//   HttpCollectorSink collector;
//   QVERIFY2(collector.start(), qPrintable(collector.errorString()));
//   ... send to collector.baseUrl() ...
//   QVERIFY(collector.waitForRequests(1));
//   QCOMPARE(collector.requests()[0].target, QByteArray("/__utm.gif?..."));
class HttpCollectorSink : public LoopbackSink
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // the request line's target: path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers; // in the order they came

        // The first header of that name (case ignored); empty when none.
        QByteArray header(const QByteArray& name) const;
        // The query's "key=value" pairs in order, values as sent.
        QList<QPair<QByteArray, QByteArray>> query() const;
    };

    HttpCollectorSink();

    QUrl baseUrl() const; // http://127.0.0.1:<port>, without a trailing slash
    QList<Request> requests() const;
    bool waitForRequests(int count, int timeoutMs = 5000) const { return waitForRecords(count, timeoutMs); }
};
