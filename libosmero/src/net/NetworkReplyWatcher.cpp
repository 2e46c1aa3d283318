/*
 * Runs two timers on one reply in turn: a single-shot answer timer from construction, then a
 * repeating check timer from the first headers or data on. Incoming signals only raise a flag,
 * which each check reads and clears. A stalled check starts a lookup, whose result starts a HEAD
 * probe; m_pendingLookup and m_probe tell the next check that one of them is still open. Both
 * timers stop when the reply finishes.
 */
#include "net/NetworkReplyWatcher.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Logger.h>

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace bvo {
namespace osmero {

namespace {

// Whole seconds are written without a fraction: 25000 gives "25", 1500 gives "1.5".
QString secondsText(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

} // namespace

NetworkReplyWatcher::NetworkReplyWatcher(QNetworkReply* reply)
    : QObject(reply), m_timer(new QTimer(this)), m_answerTimer(new QTimer(this)), m_reply(reply)
{
    connect(reply, &QNetworkReply::finished, this, &NetworkReplyWatcher::onFinished);
    // The watcher goes once the reply has finished, even if the reply itself is kept longer.
    connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
    connect(reply, &QIODevice::readyRead, this, &NetworkReplyWatcher::onRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &NetworkReplyWatcher::onRead);
    // A long request body is no silence: the answer waits for it.
    connect(reply, &QNetworkReply::uploadProgress, m_answerTimer, [this] {
        // Only a running wait is extended; progress reported after the answer must not start the
        // timer again.
        if (m_answerTimer->isActive())
            m_answerTimer->start();
    });
    connect(m_timer, &QTimer::timeout, this, &NetworkReplyWatcher::onTimeout);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, &NetworkReplyWatcher::onNoAnswer);
    if (reply->isRunning())
        m_answerTimer->start(NetworkAccessManager::kDefaultAnswerTimeoutMs);
}

void NetworkReplyWatcher::setTimeout(int ms)
{
    m_period = ms;
    // A running check starts over with a full new period; otherwise the value waits for
    // startChecking().
    if (m_timer->isActive())
        m_timer->start(m_period);
}

void NetworkReplyWatcher::setAnswerTimeout(int ms)
{
    m_answerTimer->setInterval(ms);
    if (m_answerTimer->isActive())
        m_answerTimer->start();
}

void NetworkReplyWatcher::startChecking()
{
    m_answerTimer->stop();
    // Restarting on every chunk would keep pushing the check away, so the timer runs on and
    // m_dataSinceCheck records the arrivals.
    if (!m_timer->isActive())
        m_timer->start(m_period);
}

void NetworkReplyWatcher::onRead()
{
    startChecking();
    m_dataSinceCheck = true;
}

void NetworkReplyWatcher::onFinished()
{
    m_timer->stop();
    m_answerTimer->stop();
}

void NetworkReplyWatcher::abortWatched(const QString& why, const QString& reason)
{
    BV_LOG(4, why);
    m_timer->stop();
    NetworkAccessManager::abortReply(m_reply, QNetworkReply::TimeoutError, reason);
}

QString NetworkReplyWatcher::stalledReason() const
{
    return QStringLiteral("the transfer from %1 stalled").arg(m_reply->url().host());
}

void NetworkReplyWatcher::onNoAnswer()
{
    if (!m_reply->isRunning())
        return;
    // The interval still holds the limit that has just run out, so the messages name the value in
    // force.
    const int ms = m_answerTimer->interval();
    abortWatched(QStringLiteral("%1 did not answer within %2 ms, aborting watched request")
                     .arg(NetworkAccessManager::loggableUrl(m_reply->url()))
                     .arg(ms),
                 QStringLiteral("no answer from %1 for %2 s").arg(m_reply->url().host(), secondsText(ms)));
}

bool NetworkReplyWatcher::looksStalled() const
{
    if (m_dataSinceCheck || !m_reply->isRunning())
        return false;
    const qint64 limit = m_reply->readBufferSize();
    // A limit of 0 means an unbounded buffer. With a limit of 65536, 1000 waiting bytes leave room
    // and count as a stall, 65536 do not.
    return limit == 0 || m_reply->bytesAvailable() < limit;
}

void NetworkReplyWatcher::onTimeout()
{
    // Must be read before the flag is cleared, or every check of a running reply with buffer room
    // would look stalled.
    const bool stalled = looksStalled();
    m_dataSinceCheck = false;
    if (!stalled) {
        m_stalledChecks = 0;
        return;
    }
    const QString url = NetworkAccessManager::loggableUrl(m_reply->url());
    if (m_probe || m_pendingLookup != 0) {
        abortWatched(QStringLiteral("Probe of %1 did not answer, aborting watched request").arg(url), stalledReason());
        return;
    }
    // Successful probes do not reset this count, only a check that finds no stall does. The fourth
    // stalled check in a row aborts.
    if (++m_stalledChecks >= kMaxStalledChecks) {
        abortWatched(QStringLiteral("%1 sent nothing for %2 checks, aborting watched request").arg(url).arg(m_stalledChecks),
                     stalledReason());
        return;
    }
    // Without a manager no probe can be sent, but the count above has risen, so a lasting stall
    // still ends in an abort.
    if (!m_reply->manager())
        return;

    bvLog(4) << url << "looks stalled";
    m_pendingLookup = QHostInfo::lookupHost(m_reply->url().host(), this, SLOT(onHostNameLookedUp(QHostInfo)));
}

void NetworkReplyWatcher::onHostNameLookedUp(const QHostInfo& info)
{
    if (info.lookupId() != m_pendingLookup)
        return;
    // Cleared first, so that the next check does not take this lookup for an open one.
    m_pendingLookup = 0;

    if (info.error() != QHostInfo::NoError) {
        abortWatched(QStringLiteral("Host not found, aborting watched request"), stalledReason());
        return;
    }
    QNetworkAccessManager* manager = m_reply->manager();
    if (!manager)
        return;
    m_probe = manager->head(QNetworkRequest(m_reply->url()));
    connect(m_probe, &QNetworkReply::finished, this, &NetworkReplyWatcher::onTestQueryFinished);
    // The probe is its own receiver here, so it is deleted on finishing even if the watcher is
    // gone by then.
    connect(m_probe, &QNetworkReply::finished, m_probe, &QObject::deleteLater);
    // The probe has a whole period to answer.
    m_answerTimer->stop();
    m_timer->start(m_period);
}

void NetworkReplyWatcher::onTestQueryFinished()
{
    auto* probe = qobject_cast<QNetworkReply*>(sender());
    if (probe && probe == m_probe && probe->error() != QNetworkReply::NoError) {
        bvLog(4) << "Head failed, aborting watched request" << NetworkAccessManager::loggableError(probe);
        m_timer->stop();
        NetworkAccessManager::abortReply(m_reply, QNetworkReply::TimeoutError, stalledReason());
    }
    if (probe)
        probe->deleteLater();
    // Frees the slot, so that the next stalled check starts a new probe instead of aborting.
    if (probe == m_probe)
        m_probe = nullptr;
}

} // namespace osmero
} // namespace bvo
