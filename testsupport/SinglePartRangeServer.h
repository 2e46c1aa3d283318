#pragma once

#include "LoopbackSink.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// A static HTTP server on 127.0.0.1 (sinks/single_part_ranges.py) that
// answers a request for several byte ranges with one 206 part, as a server
// may: coalesced over all of them, or the first range alone. What nginx
// never does. It records every request with the bytes it sent.
class SinglePartRangeServer : public LoopbackSink
{
public:
    enum Mode {
        Coalesced, // one part from the lowest asked byte to the highest
        FirstOnly  // the first range asked, alone
    };

    struct Request
    {
        QByteArray method;
        QString path;
        QByteArray range; // the Range header, empty when none
        int status = 0;
        qint64 sent = 0; // body bytes
    };

    // Serves the files below `root`.
    SinglePartRangeServer(const QString& root, Mode mode);

    QUrl url(const QString& path) const;
    QList<Request> requests() const;
    bool waitForRequests(int count, int timeoutMs = 5000) const { return waitForRecords(count, timeoutMs); }
};
