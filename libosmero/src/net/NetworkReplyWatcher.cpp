#include "net/NetworkReplyWatcher.h"

#include <vornik/Logger.h>

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace bvo {
namespace osmero {

NetworkReplyWatcher::NetworkReplyWatcher(QNetworkReply* reply)
    : QObject(reply), m_timer(new QTimer(this)), m_reply(reply)
{
    connect(reply, &QNetworkReply::finished, this, &NetworkReplyWatcher::onFinished);
    connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
    connect(reply, &QIODevice::readyRead, this, &NetworkReplyWatcher::onRead);
    connect(m_timer, &QTimer::timeout, this, &NetworkReplyWatcher::onTimeout);
}

void NetworkReplyWatcher::setTimeout(int ms)
{
    m_period = ms;
    if (m_timer->isActive())
        m_timer->start(m_period);
}

void NetworkReplyWatcher::startChecking()
{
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
}

void NetworkReplyWatcher::onTimeout()
{
    const bool stalled = !m_dataSinceCheck && m_reply->isRunning();
    m_dataSinceCheck = false;
    if (!stalled)
        return;
    if (!m_reply->manager() || m_probe || m_pendingLookup != 0)
        return;

    bvLog(4) << m_reply->url().toString() << "looks stalled";
    m_pendingLookup = QHostInfo::lookupHost(m_reply->url().host(), this, SLOT(onHostNameLookedUp(QHostInfo)));
}

void NetworkReplyWatcher::onHostNameLookedUp(const QHostInfo& info)
{
    if (info.lookupId() != m_pendingLookup)
        return;
    m_pendingLookup = 0;

    if (info.error() != QHostInfo::NoError) {
        BV_LOG(4, QStringLiteral("Host not found, aborting watched request"));
        m_reply->abort();
        return;
    }
    QNetworkAccessManager* manager = m_reply->manager();
    if (!manager)
        return;
    m_probe = manager->head(QNetworkRequest(m_reply->url()));
    connect(m_probe, &QNetworkReply::finished, this, &NetworkReplyWatcher::onTestQueryFinished);
    connect(m_probe, &QNetworkReply::finished, m_probe, &QObject::deleteLater);
    startChecking();
}

void NetworkReplyWatcher::onTestQueryFinished()
{
    auto* probe = qobject_cast<QNetworkReply*>(sender());
    if (probe && probe == m_probe && probe->error() != QNetworkReply::NoError) {
        bvLog(4) << "Head failed, aborting watched request" << probe->errorString();
        m_reply->abort();
    }
    if (probe)
        probe->deleteLater();
    m_probe = nullptr;
}

} // namespace osmero
} // namespace bvo
