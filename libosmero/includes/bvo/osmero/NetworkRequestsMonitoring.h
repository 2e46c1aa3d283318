#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/TransferProgression.h>

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QUrl>

class QTimer;

namespace bvo {
namespace osmero {

// One record per URL of every GET and POST of the engine's HTTP clients, and
// the current download speed. Clients of every thread report through the
// `update` slot (queued when they live on another thread); records are never
// removed.
class OSMERO_EXPORT NetworkRequestsMonitoring : public QObject
{
    Q_OBJECT

public:
    struct DownloadInfo
    {
        DownloadInfo() = default;
        explicit DownloadInfo(const QUrl& u) : url(u) {}

        QUrl url; // set only when a transfer of it starts
        TransferProgression progression;
        qint64 received = 0;
        QElapsedTimer timer; // time since the last activity of a running transfer
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int httpStatus = 0;
        bool finished = false;
    };

    explicit NetworkRequestsMonitoring(QObject* parent = nullptr);

    // Bytes per second; read without the lock (a stale value is acceptable).
    double currentSpeed() const;
    // True when the last transfer of some URL failed since the last
    // forgetFailures(), unless its request carried the client's
    // FallbackAttribute (the caller fell back on its own). A URL fetched
    // again restarts its record and no longer counts until that transfer
    // fails too.
    bool hasFailedRequests() const;
    // Failures reported so far no longer count in hasFailedRequests (an
    // update starts): their records keep their error and status.
    void forgetFailures();
    // Every client reporting here aborts its running requests (each on its
    // own thread) and fails new ones at once, until resumeRequests(): a run
    // that is stopped waits on no server.
    void stopRequests();
    void resumeRequests();
    bool requestsStopped() const;
    DownloadInfo infos(const QUrl& url) const;
    QList<DownloadInfo> downloads() const;
    int totalDownloads() const;

public slots:
    // A start is (url, 0, 0), progress (url, received, total), a finish
    // (url, 0, 0, true, error[, status[, handled]]); `handled` says that the
    // caller falls back on its own when the request fails.
    void update(const QUrl& url, qint64 received, qint64 total, bool finished = false,
                QNetworkReply::NetworkError error = QNetworkReply::NoError, int status = 0, bool handled = false);
    void updateSpeed();

signals:
    // Emitted while the write lock is held: a direct receiver must not call
    // back into the monitor's locking operations.
    void modified(const QUrl& url);
    // stopRequests() was called; clients abort their requests on it.
    void requestsStopping();

private:
    mutable QReadWriteLock m_lock;
    QHash<QUrl, DownloadInfo> m_downloads;
    QSet<QUrl> m_failed; // URLs whose failure counts in hasFailedRequests
    int m_unfinished = 0; // records not finished: the speed timer runs while > 0
    QTimer* m_speedTimer;
    double m_speed = 0.0;
    quint64 m_bytesSinceTick = 0;
    qint64 m_lastActiveTick = 0;
    QAtomicInt m_stopped;
};

} // namespace osmero
} // namespace bvo
