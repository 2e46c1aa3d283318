#include "net/ReplyFailure.h"

#include "net/ProxyTunnelProbe.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/OsmeroError.h>
#include <vornik/Logger.h>

#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QVariant>

namespace bvo {
namespace osmero {

namespace {

// Where a reply keeps the texts of the certificate errors that ended it:
// Qt reports them only by a signal, before the error.
const char* const kSslErrorsProperty = "osmeroSslErrors";

// Set by abort on the reply it aborts.
const char* const kAbortReasonProperty = "osmeroAbortReason";
const char* const kAbortErrorProperty = "osmeroAbortError";

// Set by markProxyRefusal.
const char* const kProxyRefusalProperty = "osmeroProxyRefusal";

// Set by askProxyWhenTunnelFails: the status line the proxy answered
// CONNECT with, when it refused the credentials.
const char* const kTunnelRefusalProperty = "osmeroTunnelRefusal";

// The proxy answered Qt a moment before: it says it again at once, or the
// run gives up asking rather than wait on.
constexpr int TunnelProbeMs = 3000;

bool refusesCredentials(int status)
{
    return status == 401 || status == 407;
}

} // namespace

void ReplyFailure::keepCertificateErrors(QNetworkReply* reply)
{
#ifndef QT_NO_SSL
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors) {
            if (!texts.contains(error.errorString()))
                texts << error.errorString();
        }
        reply->setProperty(kSslErrorsProperty, texts);
    });
#else
    Q_UNUSED(reply);
#endif
}

void ReplyFailure::abort(QNetworkReply* reply, QNetworkReply::NetworkError error, const QString& reason)
{
    // A reply that failed already has its end on the way: an abort would
    // set its error a second time.
    if (!reply->isRunning() || reply->error() != QNetworkReply::NoError)
        return;
    reply->setProperty(kAbortReasonProperty, reason);
    reply->setProperty(kAbortErrorProperty, int(error));
    reply->abort();
}

void ReplyFailure::markProxyRefusal(QNetworkReply* reply)
{
    reply->setProperty(kProxyRefusalProperty, true);
}

void ReplyFailure::askProxyWhenTunnelFails(QNetworkReply* reply,
                                           const std::function<QNetworkProxy(const QUrl&)>& proxyOf)
{
    if (reply->url().scheme() != QLatin1String("https"))
        return;
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply, proxyOf](QNetworkReply::NetworkError code) {
        // Qt reports every tunnel its proxy did not open, and a proxy that
        // took no connection, as an unknown network error.
        if (code != QNetworkReply::UnknownNetworkError)
            return;
        const QNetworkProxy proxy = proxyOf(reply->url());
        if (proxy.type() != QNetworkProxy::HttpProxy)
            return;
        const QByteArray answer = ProxyTunnelProbe::answer(proxy, reply->url(), TunnelProbeMs);
        BV_LOG(3, QStringLiteral("The proxy %1:%2 answers CONNECT for %3 with \"%4\"")
                      .arg(proxy.hostName())
                      .arg(proxy.port())
                      .arg(reply->url().host(), QString::fromLatin1(answer.toPercentEncoding(" /"))));
        if (refusesCredentials(ProxyTunnelProbe::status(answer)))
            reply->setProperty(kTunnelRefusalProperty, answer);
    });
}

QNetworkReply::NetworkError ReplyFailure::errorOf(const QNetworkReply* reply)
{
    const QVariant given = reply->property(kAbortErrorProperty);
    if (given.isValid() && reply->error() == QNetworkReply::OperationCanceledError)
        return QNetworkReply::NetworkError(given.toInt());
    if (reply->error() == QNetworkReply::UnknownNetworkError && reply->property(kTunnelRefusalProperty).isValid())
        return QNetworkReply::ProxyAuthenticationRequiredError;
    // Some proxies refuse credentials with 401 where HTTP says 407: what
    // asks for the proxy's credentials is the proxy, whatever the status,
    // and so is a 401 through a proxy that was given its credentials.
    if (reply->error() == QNetworkReply::AuthenticationRequiredError
        && ((reply->hasRawHeader("Proxy-Authenticate") && !reply->hasRawHeader("WWW-Authenticate"))
            || reply->property(kProxyRefusalProperty).toBool()))
        return QNetworkReply::ProxyAuthenticationRequiredError;
    return reply->error();
}

QString ReplyFailure::loggableError(const QNetworkReply* reply)
{
    const QString reason = reply->property(kAbortReasonProperty).toString();
    if (!reason.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError)
        return reason;
    QString text = reply->errorString();
    if (!reply->url().password().isEmpty())
        text.replace(reply->url().toString(), NetworkAccessManager::loggableUrl(reply->url()));
    return text;
}

QString ReplyFailure::reason(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QStringList certificate = reply->property(kSslErrorsProperty).toStringList();
    if (reply->error() == QNetworkReply::SslHandshakeFailedError && !certificate.isEmpty())
        return loggableError(reply) + QStringLiteral(": ") + certificate.join(QStringLiteral("; "));
    const QByteArray tunnel = reply->property(kTunnelRefusalProperty).toByteArray();
    if (!tunnel.isEmpty() && reply->error() == QNetworkReply::UnknownNetworkError)
        return QStringLiteral("the proxy replied %1 to CONNECT")
            .arg(QString::fromLatin1(tunnel.mid(tunnel.indexOf(' ') + 1).toPercentEncoding(" ")));
    if (status < 400)
        return loggableError(reply);
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    return QStringLiteral("server replied %1 %2").arg(status).arg(phrase).trimmed();
}

QString ReplyFailure::reason(const QNetworkReply* reply, const QUrl& redirectedFrom)
{
    if (redirectedFrom.isEmpty())
        return reason(reply);
    return QStringLiteral("redirected to %1: %2").arg(NetworkAccessManager::loggableUrl(reply->url()), reason(reply));
}

int ReplyFailure::type(QNetworkReply::NetworkError error, bool proxied)
{
    const int e = int(error);
    if (e >= 101 && e <= 199)
        return OsmeroError::ProxyError;
    if (e == QNetworkReply::ContentNotFoundError)
        return OsmeroError::ResourcesNotFound;
    if (e >= 201 && e <= 299)
        return OsmeroError::InvalidRemoteData;
    // Qt 5 reports 5xx answers as server errors: the remote side failed us.
    if (e >= 401 && e <= 499)
        return OsmeroError::InvalidRemoteData;
    if (e > 99)
        return OsmeroError::GenericFailure;
    // Qt 5 reports a proxy that cannot be reached as a plain network error
    // (connection refused, unknown network error): through a proxy, such a
    // failure is the proxy's.
    if (e != QNetworkReply::NoError && proxied)
        return OsmeroError::ProxyError;
    return OsmeroError::DownloadError;
}

} // namespace osmero
} // namespace bvo
