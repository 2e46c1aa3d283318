/*
 * Keeps one record per URL from the reports given to update(), and derives from them the failed
 * URLs, the number of unfinished transfers and a speed. update() adds new bytes to a tally, which
 * updateSpeed() turns into a rate and clears on each tick. The timer runs only while transfers are
 * unfinished. The stop flag is separate from the records and is read without the lock.
 */
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include <QDateTime>
#include <QReadLocker>
#include <QTimer>
#include <QWriteLocker>

namespace bvo {
namespace osmero {

namespace {
const int kSpeedIntervalMs = 2000;
// Without bytes for longer than this, the speed drops to zero.
const qint64 kIdleResetMs = 15000;
} // namespace

NetworkRequestsMonitoring::NetworkRequestsMonitoring(QObject* parent)
    : QObject(parent), m_speedTimer(new QTimer(this))
{
    m_speedTimer->setInterval(kSpeedIntervalMs);
    connect(m_speedTimer, &QTimer::timeout, this, &NetworkRequestsMonitoring::updateSpeed);
}

double NetworkRequestsMonitoring::currentSpeed() const
{
    return m_speed;
}

bool NetworkRequestsMonitoring::hasFailedRequests() const
{
    QReadLocker locker(&m_lock);
    return !m_failed.isEmpty();
}

void NetworkRequestsMonitoring::forgetFailures()
{
    QWriteLocker locker(&m_lock);
    // Only the set is emptied; the records keep their error and status.
    m_failed.clear();
}

void NetworkRequestsMonitoring::stopRequests()
{
    // Set before the signal, so that a slot asking requestsStopped() already sees the stop.
    m_stopped.storeRelease(1);
    emit requestsStopping();
}

void NetworkRequestsMonitoring::resumeRequests()
{
    m_stopped.storeRelease(0);
}

bool NetworkRequestsMonitoring::requestsStopped() const
{
    return m_stopped.loadAcquire() != 0;
}

NetworkRequestsMonitoring::DownloadInfo NetworkRequestsMonitoring::infos(const QUrl& url) const
{
    QReadLocker locker(&m_lock);
    // An unknown URL yields a default record and adds nothing to the map.
    return m_downloads.value(url);
}

QList<NetworkRequestsMonitoring::DownloadInfo> NetworkRequestsMonitoring::downloads() const
{
    QReadLocker locker(&m_lock);
    return m_downloads.values();
}

int NetworkRequestsMonitoring::totalDownloads() const
{
    return m_downloads.size();
}

// Takes running totals, not increments. An unfinished report with both counts at zero marks the
// start of a transfer.
void NetworkRequestsMonitoring::update(const QUrl& url, qint64 received, qint64 total, bool finished,
                                       QNetworkReply::NetworkError error, int status, bool handled)
{
    QWriteLocker locker(&m_lock);
    auto it = m_downloads.find(url);
    if (it == m_downloads.end()) {
        it = m_downloads.insert(url, DownloadInfo());
        ++m_unfinished;
    }
    DownloadInfo& info = it.value();

    if (!finished && received == 0 && total == 0) {
        // A new transfer of a known URL counts its bytes from zero again.
        if (info.finished)
            ++m_unfinished;
        info.url = url;
        info.timer.start();
        info.finished = false;
        // Left at an old count of 800, the first 800 bytes of the new transfer would add nothing
        // to the speed.
        info.received = 0;
        m_failed.remove(url);
    }
    if (received != 0) {
        // Two transfers of one URL share its record: a count below the
        // record's belongs to the one behind, whose bytes the record's count
        // already covers.
        const qint64 delta = qMax<qint64>(0, received - info.received);
        // With the record at 500, a report of 800 adds 300; a report of 200 from a slower transfer
        // then adds 0 and the record stays at 800.
        m_bytesSinceTick += quint64(delta);
        info.progression.expected = quint32(total);
        info.progression.update(quint32(delta));
        info.received = qMax(info.received, received);
        info.timer.restart();
    }
    if (finished) {
        // A repeated finish report for the same record must not lower the count twice.
        if (!info.finished)
            --m_unfinished;
        info.timer.invalidate();
        info.finished = true;
        info.error = error;
        info.httpStatus = status;
        // A handled error stays in the record but does not make the URL count as failed.
        if (error != QNetworkReply::NoError && !handled)
            m_failed.insert(url);
        else
            m_failed.remove(url);
    }

    emit modified(url);

    if (m_unfinished > 0) {
        // Starting an active timer would restart its interval, and frequent reports could then
        // keep it from ever ticking.
        if (!m_speedTimer->isActive())
            m_speedTimer->start();
    } else {
        m_speedTimer->stop();
        m_speed = 0.0;
    }
    // A first figure before the first tick; after the last transfer, the
    // bytes of the last partial interval.
    if (m_speed == 0.0)
        m_speed = double(m_bytesSinceTick);
}

void NetworkRequestsMonitoring::updateSpeed()
{
    QWriteLocker locker(&m_lock);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_bytesSinceTick > 0) {
        const int intervalMs = m_speedTimer->interval();
        // 5000 bytes in a 2000 ms interval give 2500 bytes per second. An interval of 0 counts as
        // 1 ms to avoid dividing by zero.
        const double seconds = intervalMs == 0 ? 0.001 : intervalMs / 1000.0;
        m_speed = double(m_bytesSinceTick) / seconds;
        // Silent ticks keep the last speed until more than 15000 ms have passed since this moment,
        // so a short pause does not show as zero.
        m_lastActiveTick = now;
    } else if (now - m_lastActiveTick > kIdleResetMs) {
        m_speed = 0.0;
    }
    m_bytesSinceTick = 0;
}

} // namespace osmero
} // namespace bvo
