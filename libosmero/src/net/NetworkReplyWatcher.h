#pragma once

#include <QObject>

class QHostInfo;
class QNetworkReply;
class QTimer;

namespace bvo {
namespace osmero {

// Watches one reply for a stalled transfer and aborts it when the server
// seems gone. A child of the watched reply: it never outlives it.
//
// Stall rule: once the reply has delivered its first data, it is checked
// every period (25 s unless setTimeout says otherwise). It looks stalled when
// no data at all arrived since the previous check (no readyRead during a whole
// period) while it is still running. The byte counts of the reply's buffer are
// no guide: a consumer that drains the reply empties them whatever the
// network does. A stalled reply is probed: a host-name lookup, then a HEAD of
// the same URL through the reply's own manager; the reply is aborted when
// either fails. A probe that succeeds leaves it running and a later check may
// probe again.
class NetworkReplyWatcher : public QObject
{
    Q_OBJECT

public:
    explicit NetworkReplyWatcher(QNetworkReply* reply);

    void setTimeout(int ms);

signals:
    void timeout();

private slots:
    void onRead();
    void onFinished();
    void onTimeout();
    void onHostNameLookedUp(const QHostInfo& info);
    void onTestQueryFinished();

private:
    void startChecking();

    QTimer* m_timer;
    QNetworkReply* m_reply; // the parent
    QNetworkReply* m_probe = nullptr;
    int m_period = 25000;
    int m_pendingLookup = 0;
    bool m_dataSinceCheck = false;
};

} // namespace osmero
} // namespace bvo
