#pragma once

#include <QObject>

class QHostInfo;
class QNetworkReply;
class QTimer;

namespace bvo {
namespace osmero {

// Watches one reply so that it never waits for ever, and aborts it when the
// server seems gone. A child of the watched reply: it never outlives it.
//
// Answer rule: a reply that has neither answered (headers or data) nor sent
// its request body for `answer time-out` is aborted; its reason then says
// "no answer from <host> for <n> s". Every abort of the watcher ends the
// reply with TimeoutError (NetworkAccessManager::errorOf).
//
// Stall rule: once the reply has answered, it is checked every period (25 s
// unless setTimeout says otherwise). It looks stalled when no data at all
// arrived since the previous check while it is still running and its read
// buffer has room (a full buffer waits for its consumer, not for the
// network). The byte counts of the buffer are no guide: a consumer that
// drains the reply empties them whatever the network does. A stalled reply is
// probed: a host-name lookup, then a HEAD of the same URL through the reply's
// own manager; the reply is aborted when either fails, or when the probe has
// not answered by the next check. A probe that succeeds leaves it running,
// but a reply that stays stalled for kMaxStalledChecks checks in a row is
// aborted whatever the probes say.
class NetworkReplyWatcher : public QObject
{
    Q_OBJECT

public:
    static const int kDefaultPeriodMs = 25000;
    static const int kMaxStalledChecks = 4;

    explicit NetworkReplyWatcher(QNetworkReply* reply);

    void setTimeout(int ms);
    void setAnswerTimeout(int ms);

signals:
    void timeout();

private slots:
    void onRead(); // headers or data
    void onFinished();
    void onTimeout();
    void onNoAnswer();
    void onHostNameLookedUp(const QHostInfo& info);
    void onTestQueryFinished();

private:
    void startChecking();
    bool looksStalled() const;
    // Logs `why` and aborts the reply with TimeoutError and `reason`.
    void abortWatched(const QString& why, const QString& reason);
    QString stalledReason() const;

    QTimer* m_timer;
    QTimer* m_answerTimer;
    QNetworkReply* m_reply; // the parent
    QNetworkReply* m_probe = nullptr;
    int m_period = kDefaultPeriodMs;
    int m_pendingLookup = 0;
    int m_stalledChecks = 0;
    bool m_dataSinceCheck = false;
};

} // namespace osmero
} // namespace bvo
